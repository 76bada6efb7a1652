#version 140
// The plain scene: one pass, one eye.
#include scene.glsl

flat in vec3 rayOrigin;
in vec3 rayDirection;
out vec4 fragColor;

void main() {
    float depth;
    vec3 col = sceneColor(rayOrigin, rayDirection, depth);
    gl_FragDepth = depth;
    fragColor = vec4(col, 1.0);
}
