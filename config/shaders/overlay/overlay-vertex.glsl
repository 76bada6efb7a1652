// Board text: one quad per glyph in its text plane.
// a_glyph_vertex = (x, y, u, v): the corner in the text plane and its place
// in the glyph atlas; a_glyph_color = the label's colour.
uniform mat4 u_matViewProjection;
uniform float u_depth;

attribute vec4 a_glyph_vertex;
attribute vec4 a_glyph_color;

varying vec2 v_atlas_coord;
varying vec4 v_color;

void main() {
    gl_Position = u_matViewProjection * vec4(a_glyph_vertex.xy, 0.0, 1.0);
    // Text lies at a fixed depth so that the scene's depth decides what
    // hides it, whatever the text plane's own distance.
    gl_Position.z = (2.0 * u_depth - 1.0) * gl_Position.w;
    v_atlas_coord = a_glyph_vertex.zw;
    v_color = a_glyph_color;
}
