#version 140
// The quad of one eye's pass: the left eye (eye 0) sits eof to the left of
// the camera, the right eye as far to the right.
#include camera.glsl

uniform int eye;

in vec4 position;
flat out vec3 rayOrigin;
out vec3 rayDirection;

void main() {
    cameraRay(position.xy, eye == 0 ? 1.0 : -1.0, rayOrigin, rayDirection);
    gl_Position = position;
}
