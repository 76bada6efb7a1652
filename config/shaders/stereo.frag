#version 140
// The scene for red-cyan or red-blue glasses: drawn once per eye, the second
// pass added onto the first. Each pass writes the colour channels of its own
// lens only, except where the Dubois matrices or the crosstalk cancellation
// ask for light to be taken out of the other lens's channels.
#include scene.glsl

uniform int eye;               // 0 the left eye (red lens), 1 the right
uniform int anaglyph;          // gray 0, half-color 1, color 2, dubois 3
uniform float anaglyphStrength; // 1 the mode as published, 0 gray
uniform vec3 anaglyphLeak;     // crosstalk to cancel, per channel
uniform vec2 anaglyphBalance;  // gain of the left and the right eye
uniform int glasses;           // red-cyan 0, red-blue 1
uniform float anaglyphGreen;   // share of green the colour modes use

flat in vec3 rayOrigin;
in vec3 rayDirection;
out vec4 fragColor;

// Dubois' least-squares matrices for red-cyan glasses (columns are the
// source channels' contributions).
const mat3 kDuboisLeft = mat3(0.456, -0.040, -0.015,
                              0.500, -0.038, -0.021,
                              0.176, -0.016, -0.005);
const mat3 kDuboisRight = mat3(-0.043, 0.378, -0.072,
                               -0.088, 0.734, -0.113,
                               -0.002, -0.018, 1.226);

void main() {
    bool left = eye == 0;
    float depth;
    vec3 c = sceneColor(rayOrigin, rayDirection, depth);
    float lum = dot(c, vec3(0.299, 0.587, 0.114));
    bool redBlue = glasses == 1;

    // The channels this eye's lens passes.
    vec3 mine = left ? (redBlue ? vec3(1.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0))
                     : (redBlue ? vec3(0.0, 0.0, 1.0) : vec3(0.0, 1.0, 1.0));
    // Gray: brightness only. With red-blue glasses green goes to the left eye,
    // since the blue lens blocks it.
    vec3 gray = left ? vec3(lum, redBlue ? lum * anaglyphGreen : 0.0, 0.0)
                     : vec3(0.0, redBlue ? 0.0 : lum, lum);
    vec3 colour;
    if (anaglyph == 3) {
        colour = left ? kDuboisLeft * c : kDuboisRight * c;
    } else if (anaglyph == 2) {
        colour = c * mine;
        colour.g *= anaglyphGreen;
    } else if (anaglyph == 1) {
        // Half colour: the red lens sees brightness, the other keeps colour.
        colour = left ? vec3(lum, redBlue ? c.g * anaglyphGreen : 0.0, 0.0) : c * mine;
        if (!left) colour.g *= anaglyphGreen;
    } else {
        colour = gray;
    }
    colour = mix(gray, colour, clamp(anaglyphStrength, 0.0, 1.0));
    colour *= left ? anaglyphBalance.x : anaglyphBalance.y;

    // Crosstalk: a lens lets through some of the other eye's channels. Lift
    // this eye's channels by the leak and take this eye's picture, scaled by
    // the leak, out of the other eye's channels.
    vec3 other = vec3(1.0) - mine;
    colour = colour * (vec3(1.0) - anaglyphLeak * mine) + anaglyphLeak * mine * 0.5;
    colour -= other * anaglyphLeak * lum * 0.5;

    gl_FragDepth = depth;
    fragColor = vec4(colour, 1.0);
}
