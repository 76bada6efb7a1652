#version 140
// The whole scene is one full-screen quad: every pixel is worked out by the
// fragment stage, so the vertex stage only passes the corners through.
in vec4 position;

void main() {
    gl_Position = position;
}
