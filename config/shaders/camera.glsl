// The camera, exactly as picking casts its rays: a pinhole of focal length 3
// at distance cameraDistance from the target (cameraPan on the board plane),
// looking along the third column of glModelViewMatrix. A stereo pass moves
// the eye sideways by eyeSign * eof and shifts the frustum by eyeSign * dof.

uniform mat4 glModelViewMatrix;  // columns: camera right, up, forward
uniform vec2 iResolution;
uniform vec2 cameraPan;
uniform float cameraDistance;
uniform float eof;  // eye offset of a stereo pass
uniform float dof;  // frustum shift of a stereo pass

// The ray through normalised device position ndc, in the scene frame (the
// world with y flipped, so that up is +y). The direction is not normalised.
void cameraRay(vec2 ndc, float eyeSign, out vec3 ro, out vec3 rd) {
    vec3 F = normalize(glModelViewMatrix[2].xyz);
    vec3 R = normalize(cross(normalize(glModelViewMatrix[1].xyz), F));
    vec3 V = cross(F, R);
    float aspect = iResolution.x / iResolution.y;
    vec3 E = vec3(cameraPan.x, 0.0, cameraPan.y) - F * cameraDistance - eyeSign * eof * R;
    vec3 D = 3.0 * F + ndc.y * V + (ndc.x * aspect + eyeSign * dof) * R;
    ro = vec3(E.x, -E.y, E.z);
    rd = vec3(D.x, -D.y, D.z);
}
