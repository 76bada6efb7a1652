#version 140
// The whole scene is one full-screen quad. Each corner casts its camera ray;
// the fragment stage gets every pixel's ray by interpolation.
#include camera.glsl

in vec4 position;
flat out vec3 rayOrigin;
out vec3 rayDirection;

void main() {
    cameraRay(position.xy, 0.0, rayOrigin, rayDirection);
    gl_Position = position;
}
