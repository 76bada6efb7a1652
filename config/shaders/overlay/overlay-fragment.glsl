// Coverage of a glyph pixel from the distance field, anti-aliased over one
// screen pixel at any size: the width of the edge comes from how fast the
// distance changes across the pixel, not from the bitmap's resolution.
uniform vec4 u_color;
uniform float u_debug;
uniform float u_contrast;
uniform float u_gamma_adjust;
uniform float u_outline;
uniform float u_outline_thickness;
uniform float u_boldness;

varying vec2 v_atlas_coord;
varying vec4 v_color;

void main() {
    float dist = overlay_glyph_distance(v_atlas_coord) + u_boldness;
    if (u_outline > 0.0) {
        dist = u_outline_thickness * 0.5 - abs(dist);
    }
    // Half the distance covered by one pixel, in ems.
    float pixel = max(length(vec2(dFdx(dist), dFdy(dist))), 1e-6) / max(u_contrast, 1e-3);
    float coverage = clamp(dist / pixel + 0.5, 0.0, 1.0);
    if (u_gamma_adjust != 1.0) {
        coverage = pow(coverage, 1.0 / u_gamma_adjust);
    }
    vec4 color = u_color * v_color;
    if (u_debug > 0.0) {
        float field = clamp(0.5 + overlay_glyph_distance(v_atlas_coord) * 2.5, 0.0, 1.0);
        gl_FragColor = vec4(vec3(field), 1.0);
        return;
    }
    if (coverage <= 0.0) {
        discard;
    }
    gl_FragColor = vec4(color.rgb, color.a * coverage);
}
