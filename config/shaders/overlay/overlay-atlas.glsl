// The glyph atlas: one channel of signed distance per texel, filtered
// linearly. u_atlas_info = (width, height, item width, item height quantum)
// in texels; u_sdf_info = (the texel value on the outline, ems per unit of
// texel value).
uniform sampler2D u_atlas_tex;
uniform ivec4 u_atlas_info;
uniform vec2 u_sdf_info;

// Signed distance to the outline in ems at an atlas coordinate: positive
// inside the glyph.
float overlay_glyph_distance(vec2 atlas_coord) {
    float value = texture2D(u_atlas_tex, atlas_coord).r;
    return (value - u_sdf_info.x) * u_sdf_info.y;
}

