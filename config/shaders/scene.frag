#version 140
// The plain scene: one pass, one eye.
#include scene.glsl

out vec4 fragColor;

void main() {
    float depth;
    vec3 col = sceneColor(gl_FragCoord.xy, 0.0, depth);
    gl_FragDepth = depth;
    fragColor = vec4(col, 1.0);
}
