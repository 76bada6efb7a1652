// The board scene, ray traced per pixel: a wooden board with its grid, the
// stones of the stone block, two bowls holding the stones still to play and
// two upturned lids holding the prisoners, all on a table.
//
// World frame of the program: the board lies in the plane y = 0, its playing
// side up (+y), columns along x and rows along z. The vertex stage casts the
// rays of the quad's corners; a pixel's ray direction is their interpolation,
// which is exact since the direction is affine in the pixel position.
//
// Sections: uniforms; camera; noise; intersections; board; stones; bowls and
// lids; shading; sceneColor (the entry point both fragment files call).
//
// A moving frame is drawn in parts, by programs built from these files with
// one name defined: SCENE_NO_BOWLS for the parts of the window where no bowl
// or lid can show, SCENE_TABLE_ONLY where the board cannot show either. The
// software renderer runs every branch a pixel does not take, so leaving the
// code out is the only way to save its time.

// ---- Uniforms -------------------------------------------------------------

uniform vec2 iResolution;
uniform int NDIM;
uniform float fNDIM;
uniform float w;            // stone diameter
uniform float h;            // stone thickness
uniform float d;            // face sphere centre distance from the stone's middle plane
uniform float stoneRadius;  // face sphere radius
uniform float wwx;          // column spacing
uniform float wwy;          // row spacing
uniform float bowlRadius;   // radius of the bowl's hollow
uniform float bowlRadius2;  // outer radius of a bowl
uniform vec3 cc[4];         // bowl 0, bowl 1, lid 0, lid 1 (x and z used)
uniform float gamma;
uniform float contrast;

uniform int iBlackCapturedCount;
uniform int iWhiteCapturedCount;
uniform int iBlackReservoirCount;
uniform int iWhiteReservoirCount;
uniform vec4 ddc[182];  // pile stones: x, height above the hollow's bottom, z, angle

uniform vec2 cursor;
uniform float cursorMark;
uniform float iTime;
uniform float iAnimT;

layout(std140) uniform iStoneBlock {
    vec4 stones[361];  // x, y in grid units from the centre; kind; angle
};

const float kFar = 1.0e9;
const float kBoardThickness = 0.16;
const float kTable = -0.16;  // the table top, where the board, bowls and lids stand
const float kLidFloor = 0.014;  // height of a lid's inner floor over the table
const int kPileDepth = 40;      // pile stones looked at per ray, from the top
const vec3 kLight = vec3(-0.5, 0.74, -0.46);  // towards the light (normalised below)

// ---- Noise ----------------------------------------------------------------

float hash12(vec2 p) {
    vec3 p3 = fract(vec3(p.xyx) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

float valueNoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash12(i);
    float b = hash12(i + vec2(1.0, 0.0));
    float c = hash12(i + vec2(0.0, 1.0));
    float e = hash12(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, e, u.x), u.y);
}

// ---- Intersections --------------------------------------------------------

// Entry and exit distances of a ray (unit direction) through a ball; entry >
// exit when it misses.
vec2 ball(vec3 ro, vec3 rd, vec3 c, float r) {
    vec3 oc = ro - c;
    float b = dot(oc, rd);
    float q = dot(oc, oc) - r * r;
    float disc = b * b - q;
    if (disc < 0.0) return vec2(kFar, -kFar);
    float s = sqrt(disc);
    return vec2(-b - s, -b + s);
}

// A stone lying flat with its middle at c: the overlap of two balls of radius
// stoneRadius whose centres sit d below and d above the middle. Returns the
// distance (kFar on a miss) and the normal.
float lens(vec3 ro, vec3 rd, vec3 c, out vec3 nrm) {
    vec3 upper = c - vec3(0.0, d, 0.0);
    vec3 lower = c + vec3(0.0, d, 0.0);
    vec2 a = ball(ro, rd, upper, stoneRadius);
    vec2 b = ball(ro, rd, lower, stoneRadius);
    float tn = max(a.x, b.x);
    float tf = min(a.y, b.y);
    nrm = vec3(0.0, 1.0, 0.0);
    if (tn > tf || tn < 0.0) return kFar;
    vec3 p = ro + rd * tn;
    nrm = a.x > b.x ? (p - upper) / stoneRadius : (p - lower) / stoneRadius;
    return tn;
}

// Cheap test before lens(): can the ray come within the stone's reach?
bool nearStone(vec3 ro, vec3 rd, vec3 c) {
    vec3 oc = c - ro;
    float along = dot(oc, rd);
    float r = 0.5 * w;
    return dot(oc, oc) - along * along < r * r;
}

// What a ray hit.
const int kSky = 0;
const int kTableTop = 1;
const int kBoardTop = 2;
const int kBoardSide = 3;
const int kBoardStone = 4;
const int kBowl = 5;
const int kBowlInside = 6;
const int kPileStone = 7;
const int kLid = 8;

struct Hit {
    float t;
    int what;
    vec3 n;
    float white;  // stones: 1 for white, 0 for black
    float angle;  // stones: rotation about the vertical
    vec3 centre;  // stones: middle; bowls and lids: base centre
    float dead;   // board stones counted dead
    float shade;  // occlusion and soft shadow gathered on the way, 1 = open
};

// ---- Board ----------------------------------------------------------------

vec2 boardHalf() { return vec2(1.0, (fNDIM - 1.0 + 1.7) * 0.5 * wwy); }

// The board block: top at 0, sides down to the table.
void hitBoard(vec3 ro, vec3 rd, inout Hit hit) {
    vec2 bh = boardHalf();
    vec3 lo = vec3(-bh.x, -kBoardThickness, -bh.y);
    vec3 hi = vec3(bh.x, 0.0, bh.y);
    vec3 inv = 1.0 / rd;
    vec3 t0 = (lo - ro) * inv;
    vec3 t1 = (hi - ro) * inv;
    vec3 tmin = min(t0, t1);
    vec3 tmax = max(t0, t1);
    float tn = max(max(tmin.x, tmin.y), tmin.z);
    float tf = min(min(tmax.x, tmax.y), tmax.z);
    if (tn > tf || tn < 0.0 || tn >= hit.t) return;
    hit.t = tn;
    if (tn == tmin.y) {
        hit.what = kBoardTop;
        hit.n = vec3(0.0, 1.0, 0.0);
    } else {
        hit.what = kBoardSide;
        hit.n = tn == tmin.x ? vec3(-sign(rd.x), 0.0, 0.0) : vec3(0.0, 0.0, -sign(rd.z));
    }
}

// Board stones near the ray, found through the grid: only the few points
// around where the ray crosses the stones' layer are looked at, and only the
// two whose middles pass closest to the ray are intersected. On the way the
// soft shadows that these stones cast on the board point below the ray are
// gathered into hit.shade.
void hitStones(vec3 ro, vec3 rd, inout Hit hit) {
    float down = min(rd.y, -1e-6);
    float ta = max((h - ro.y) / down, 0.0);
    float tb = max(-ro.y / down, 0.0);
    vec3 pa = ro + rd * ta;
    vec3 pb = ro + rd * tb;
    float mid = (fNDIM - 1.0) * 0.5;
    vec2 ga = vec2(pa.x / wwx, pa.z / wwy) + mid;
    vec2 gb = vec2(pb.x / wwx, pb.z / wwy) + mid;
    vec2 reach = vec2(0.7, 0.7 * wwx / wwy);
    ivec2 lo = ivec2(ceil(min(ga, gb) - reach));
    ivec2 hi = ivec2(floor(max(ga, gb) + reach));
    lo = max(lo, ivec2(0));
    hi = min(min(hi, ivec2(NDIM - 1)), lo + ivec2(2));  // a grazing ray: the nearest few
    if (rd.y >= 0.0 || ro.y <= 0.0) hi = lo - 1;

    vec3 l = normalize(kLight);
    vec2 shadowAt = pb.xz + l.xz / l.y * (0.5 * h);  // where the light enters above pb
    float r = 0.5 * w;
    float open = 1.0;
    float best = kFar;
    float second = kFar;
    vec4 bestStone = vec4(0.0);
    vec4 secondStone = vec4(0.0);
    for (int row = lo.y; row <= hi.y; ++row) {
        for (int col = lo.x; col <= hi.x; ++col) {
            vec4 s = stones[row * NDIM + col];
            if (s.z < 4.5) continue;
            vec2 c = vec2(s.x * wwx, s.y * wwy);
            open *= 0.45 + 0.55 * smoothstep(r * 0.8, r * 1.25, length(shadowAt - c));
            // How close the ray passes to the stone's middle.
            vec3 oc = vec3(c.x, 0.5 * h, c.y) - ro;
            float along = dot(oc, rd);
            float miss = dot(oc, oc) - along * along;
            if (miss < best) {
                second = best;
                secondStone = bestStone;
                best = miss;
                bestStone = s;
            } else if (miss < second) {
                second = miss;
                secondStone = s;
            }
        }
    }
    hit.shade = open;
    for (int i = 0; i < 2; ++i) {
        vec4 s = i == 0 ? bestStone : secondStone;
        if ((i == 0 ? best : second) > r * r) break;
        vec3 c = vec3(s.x * wwx, 0.5 * h, s.y * wwy);
        vec3 n;
        float t = lens(ro, rd, c, n);
        if (t < hit.t) {
            hit.t = t;
            hit.what = kBoardStone;
            hit.n = n;
            hit.white = s.z > 5.75 ? 1.0 : 0.0;
            hit.dead = fract(s.z) > 0.25 ? 1.0 : 0.0;
            hit.angle = s.w;
            hit.centre = c;
        }
    }
}

bool isStarLine(int i, int n) {
    int edge = n >= 13 ? 3 : 2;
    if (n < 7) return false;
    return i == edge || i == n - 1 - edge || (n % 2 == 1 && i == n / 2);
}

// The marks on the board's top over its wood: grid lines, star points,
// territory and the space kept clear for labels. `pix` is the size of a
// pixel on the board.
vec3 boardMarks(vec3 col, vec3 p, float pix) {
    int n = NDIM;
    float mid = (fNDIM - 1.0) * 0.5;
    vec2 g = vec2(p.x / wwx, p.z / wwy) + mid;
    ivec2 k = ivec2(clamp(floor(g + 0.5), 0.0, fNDIM - 1.0));
    vec2 off = (g - vec2(k)) * vec2(wwx, wwy);  // from the nearest point, world units
    float lw = 0.055 * wwx;
    float soft = max(pix, 1e-5);
    float span = (fNDIM - 1.0) * 0.5;
    vec2 gc = abs(g - mid);
    float ink = 0.0;
    // Lines: a column line exists within the rows' extent and the other way round.
    if (gc.y <= span + lw / wwy) ink = max(ink, clamp(0.5 + (0.5 * lw - abs(off.x)) / soft, 0.0, 1.0));
    if (gc.x <= span + lw / wwx) ink = max(ink, clamp(0.5 + (0.5 * lw - abs(off.y)) / soft, 0.0, 1.0));
    float rad = length(off);
    if (isStarLine(k.x, n) && isStarLine(k.y, n) && (n >= 15 || (k.x == n / 2) == (k.y == n / 2))) {
        ink = max(ink, clamp(0.5 + (0.13 * wwx - rad) / soft, 0.0, 1.0));
    }
    vec4 s = stones[k.y * n + k.x];
    // A label sits on a marked point: the lines make way so that it reads.
    if (s.z > 0.5 && s.z < 1.5) ink *= smoothstep(0.28 * wwx, 0.36 * wwx, rad);
    col = mix(col, vec3(0.08, 0.06, 0.04), ink * 0.85);
    // Territory: a small square of the owner's colour over the lines.
    vec2 a = abs(off);
    float sq = clamp(0.5 + (0.16 * wwx - max(a.x, a.y)) / soft, 0.0, 1.0);
    sq *= step(1.5, s.z) * step(s.z, 3.5);
    return mix(col, s.z < 2.5 ? vec3(0.06) : vec3(0.92, 0.91, 0.88), sq * 0.9);
}

// The pointer mark: a ring around the pointed point, on whatever is there.
float pointerRing(vec3 p, float pix) {
    if (cursorMark <= 0.0) return 0.0;
    vec2 c = (cursor + 0.5) * vec2(wwx, wwy);
    float rr = length(p.xz - c);
    float ring = abs(rr - 0.34 * wwx);
    return cursorMark * clamp(0.5 + (0.06 * wwx - ring) / max(pix, 1e-5), 0.0, 1.0);
}

// ---- Bowls and lids -------------------------------------------------------

float hollowBottom() { return kTable + 0.07; }
float rimHeight() { return hollowBottom() + 0.86 * bowlRadius; }

// Stones lying in a hollow or a lid: `count` entries of the pile table from
// `first`, their middles at base + (x, height, z). The table lays them in the
// bowl's round hollow; `flatten` 1 takes that curve out again for the flat
// floor of a lid, keeping how the stones stack.
void hitPile(vec3 ro, vec3 rd, vec3 base, int first, int count, float white, float flatten,
             inout Hit hit) {
    float L2 = bowlRadius * bowlRadius;
    // The stones laid last lie on top: the search runs from them down, stops
    // at the first stone the ray meets, and gives up below the top two layers
    // or so (what lies under them hardly shows).
    int last = max(count - kPileDepth, 0);
    for (int i = count - 1; i >= last; --i) {
        vec4 e = ddc[first + i];
        float curve = bowlRadius - sqrt(max(L2 - dot(e.xz, e.xz), 0.0));
        vec3 c = base + vec3(e.x, e.y - flatten * curve, e.z);
        if (!nearStone(ro, rd, c)) continue;
        vec3 n;
        float t = lens(ro, rd, c, n);
        if (t < hit.t) {
            hit.t = t;
            hit.what = kPileStone;
            hit.n = n;
            hit.white = white;
            hit.angle = e.w;
            hit.centre = c;
            hit.dead = 0.0;
            break;
        }
    }
}

// A bowl: a squat rounded body cut flat at the table and at the rim, hollowed
// by a ball of bowlRadius; `count` pile stones inside.
void hitBowl(vec3 ro, vec3 rd, vec2 at, int count, inout Hit hit, out int pile) {
    pile = 0;
    float A = bowlRadius2;
    float L = bowlRadius;
    float hb = hollowBottom();
    float rim = rimHeight();
    float ry = (rim - kTable) * 0.93;
    vec3 oc = vec3(at.x, rim - 0.2 * ry, at.y);
    // Bounding ball first.
    vec3 bc = vec3(at.x, 0.5 * (kTable + rim) + 0.03, at.y);
    vec2 bb = ball(ro, rd, bc, length(vec2(A, 0.5 * (rim - kTable) + 0.06)));
    if (bb.x > bb.y || bb.y < 0.0 || bb.x > hit.t) return;

    // Outer body: an ellipsoid with radii (A, ry, A).
    vec3 scale = vec3(1.0 / A, 1.0 / ry, 1.0 / A);
    vec3 o = (ro - oc) * scale;
    vec3 v = rd * scale;
    float qa = dot(v, v);
    float qb = dot(o, v);
    float qc = dot(o, o) - 1.0;
    float disc = qb * qb - qa * qc;
    if (disc < 0.0) return;
    float sq = sqrt(disc);
    vec2 body = vec2(-qb - sq, -qb + sq) / qa;
    // Cut by the slab between the table and the rim.
    float ty0 = (kTable - ro.y) / rd.y;
    float ty1 = (rim - ro.y) / rd.y;
    vec2 slab = vec2(min(ty0, ty1), max(ty0, ty1));
    float tn = max(body.x, slab.x);
    float tf = min(body.y, slab.y);
    if (tn > tf || tf < 0.0) return;
    vec3 hc = vec3(at.x, hb + L, at.y);
    vec2 hollow = ball(ro, rd, hc, L);
    bool throughHollow = tn > hollow.x && tn < hollow.y;
    float tHit = tn;
    int what = kBowl;
    vec3 n;
    if (throughHollow) {
        // In through the opening: the inner wall is where the hollow ends.
        if (hollow.y > tf) return;
        tHit = hollow.y;
        what = kBowlInside;
        n = -(ro + rd * tHit - hc) / L;
    } else if (tn == slab.x) {
        n = vec3(0.0, sign(-rd.y), 0.0);  // the flat rim or the foot
    } else {
        vec3 pe = (ro + rd * tn - oc) * scale;
        n = normalize(pe * scale);
    }
    if (tHit >= hit.t) return;
    hit.t = tHit;
    hit.what = what;
    hit.n = n;
    hit.centre = vec3(at.x, hb, at.y);
    hit.shade = 1.0;
    pile = throughHollow ? count : 0;
}

// An upturned lid: a low disc with a shallow recess holding the prisoners.
void hitLid(vec3 ro, vec3 rd, vec2 at, int count, inout Hit hit, out int pile) {
    pile = 0;
    float A = bowlRadius2 * 1.02;
    float inner = A * 0.88;
    float lidTop = kTable + 0.045;
    float floorY = kTable + kLidFloor;
    float pileTop = floorY + h * 6.0;
    // Bounding cylinder height: the lid, or the prisoners above it.
    float reachTop = count > 0 ? max(pileTop, lidTop) : lidTop;
    vec2 q = ro.xz - at;
    float a = dot(rd.xz, rd.xz);
    float b = dot(q, rd.xz);
    float c = dot(q, q) - A * A;
    float disc = b * b - a * c;
    if (disc < 0.0) return;
    float sq = sqrt(disc);
    vec2 cyl = vec2(-b - sq, -b + sq) / a;
    float ty0 = (kTable - ro.y) / rd.y;
    float ty1 = (reachTop - ro.y) / rd.y;
    float tn = max(cyl.x, min(ty0, ty1));
    float tf = min(cyl.y, max(ty0, ty1));
    if (tn > tf || tf < 0.0 || tn > hit.t) return;

    Hit best = hit;
    // The lid itself.
    float tTop = (lidTop - ro.y) / rd.y;
    vec3 pt = ro + rd * tTop;
    float rTop = length(pt.xz - at);
    if (tTop > 0.0 && rTop < A && rTop > inner && tTop < best.t) {
        best.t = tTop;
        best.what = kLid;
        best.n = vec3(0.0, 1.0, 0.0);
    } else if (tTop > 0.0 && rTop <= inner) {
        // Down into the recess: its floor, or the inner wall.
        float tFloor = (floorY - ro.y) / rd.y;
        vec3 pf = ro + rd * tFloor;
        if (length(pf.xz - at) <= inner) {
            if (tFloor < best.t) {
                best.t = tFloor;
                best.what = kLid;
                best.n = vec3(0.0, 1.0, 0.0);
            }
        } else {
            float ci = dot(q, q) - inner * inner;
            float di = b * b - a * ci;
            float tw = (-b + sqrt(max(di, 0.0))) / a;
            if (tw < best.t) {
                best.t = tw;
                best.what = kLid;
                best.n = -vec3((ro + rd * tw).x - at.x, 0.0, (ro + rd * tw).z - at.y) / inner;
            }
        }
    } else if (cyl.x > 0.0) {
        vec3 ps = ro + rd * cyl.x;
        if (ps.y >= kTable && ps.y <= lidTop && cyl.x < best.t) {
            best.t = cyl.x;
            best.what = kLid;
            best.n = vec3(ps.x - at.x, 0.0, ps.z - at.y) / A;
        }
    }
    if (best.what == kLid && best.t < hit.t) best.centre = vec3(at.x, kTable, at.y);
    best.shade = best.t < hit.t ? 1.0 : hit.shade;
    pile = count;
    hit = best;
}

// ---- Shading --------------------------------------------------------------
//
// One path for every material: the software renderer (llvmpipe) runs both
// sides of a branch on a per-pixel value whatever its pixels decide, and a
// loop once more than its busiest pixel needs; only branches on uniforms
// (gamma, contrast, the pointer mark) are really skipped. So each material
// only picks its parameters here and the lighting runs once.

vec3 environment(vec3 dir) {
    float up = clamp(dir.y * 0.5 + 0.5, 0.0, 1.0);
    return mix(vec3(0.16, 0.13, 0.11), vec3(0.95, 0.93, 0.9), smoothstep(0.3, 1.0, up));
}

// Soft darkening of the table around the board and the bowl and lid on the
// point's side.
float tableOcclusion(vec3 p) {
    vec2 bh = boardHalf();
    vec3 l = normalize(kLight);
    vec2 sp = p.xz + l.xz / l.y * 0.12;  // a soft shadow a little away from the light
    vec2 dq = abs(sp) - bh;
    float db = length(max(dq, 0.0)) + min(max(dq.x, dq.y), 0.0);
    int side = p.x < 0.0 ? 0 : 1;
    float bowl = length(sp - cc[side].xz) - bowlRadius2 * 0.7;
    float lid = length(sp - cc[2 + side].xz) - bowlRadius2;
    return smoothstep(-0.02, 0.22, db) * (0.45 + 0.55 * smoothstep(-0.03, 0.3, bowl)) *
           (0.45 + 0.55 * smoothstep(-0.03, 0.12, lid));
}

vec3 shade(Hit hit, vec3 ro, vec3 rd) {
    vec3 l = normalize(kLight);
    vec3 p = ro + rd * hit.t;
    vec3 n = hit.n;
    float pix = hit.t * 2.0 / (3.0 * iResolution.y);
#ifdef SCENE_TABLE_ONLY
    int what = kTableTop;  // the sky is put in at the end
#else
    int what = hit.what;
#endif
    bool stone = what == kBoardStone || what == kPileStone;
    bool white = hit.white > 0.5;
    bool container = what == kBowl || what == kLid || what == kBowlInside;

    // Texture coordinates of the one noise lookup.
    vec2 q = p.xz;
    vec2 local = p.xz - hit.centre.xz;
    float ca = cos(hit.angle * 2.0);
    float sa = sin(hit.angle * 2.0);
    local = vec2(ca * local.x - sa * local.y, sa * local.x + ca * local.y) / w;
    vec2 nq = q * vec2(2.3, 0.55);                            // board grain
    if (what == kBoardSide) nq = vec2(p.y * 1.6, (p.x + p.z) * 0.55);
    if (what == kTableTop) nq = q * vec2(6.0, 60.0);
    if (stone) nq = white ? vec2(local.y * 14.0, hit.angle * 10.0) : local * 18.0 + hit.angle * 7.0;
    if (container) nq = q * 15.0;
    float noise = valueNoise(nq);

    // One wave per material: the wood's grain rings, the shell's growth bands.
    bool boardWood = what == kBoardTop || what == kBoardSide;
    float along = what == kBoardSide ? (abs(n.x) > 0.5 ? p.y : p.x) : q.x;
    float phase = (along * 31.0 + noise * 2.4 + 0.2 * q.y) * 6.2831;
    if (container) phase = (length(q - vec2(3.0)) * 36.0 + noise * 2.0) * 6.2831;
    if (stone) phase = (local.y + 0.9 * local.x * local.x) * 95.0 + 3.0 * noise;
    float wave = sin(phase);
    float ring = 0.25 + 0.5 * wave + 0.25 * wave * wave;  // (0.5 + 0.5 wave)^2

    // Board wood by default: straight grain along the rows, end grain on the sides.
    vec3 base = mix(vec3(0.88, 0.68, 0.40), vec3(0.70, 0.47, 0.23), 0.3 * ring * ring * ring + 0.25 * noise);
    if (what == kBoardSide) base *= vec3(0.8, 0.72, 0.64);
    float gloss = 24.0;
    float shine = 0.06;
    float reflectance = 0.0;
    float wrap = 0.0;
    if (what == kTableTop) {
        base = mix(vec3(0.20, 0.11, 0.06), vec3(0.27, 0.15, 0.08), noise);
        gloss = 8.0;
    }
    if (container) {
        base = mix(vec3(0.52, 0.31, 0.15), vec3(0.36, 0.19, 0.08), ring * 0.6);
        gloss = 40.0;
        shine = what == kBowlInside ? 0.05 : 0.3;
        reflectance = what == kBowlInside ? 0.0 : 0.25;
        if (what == kBowlInside) base *= 0.8 * (0.5 + 0.5 * smoothstep(hollowBottom(), rimHeight(), p.y));
    }
    if (stone) {
        // Shell: warm white with fine, slightly curved growth bands. Slate:
        // nearly black with a faint mottle and a soft polish.
        base = white ? vec3(0.90, 0.89, 0.85) * (1.0 - 0.018 * wave - 0.035 * noise)
                     : vec3(0.055, 0.056, 0.062) * (0.85 + 0.3 * noise);
        shine = white ? 0.45 : 0.3;
        gloss = white ? 70.0 : 60.0;
        reflectance = white ? 0.22 : 0.4;
        wrap = white ? 0.35 : 0.0;
    }

    // Marks drawn on the board's top: grid, star points, territory, labels.
    if (what == kBoardTop) {
        base = boardMarks(base, p, pix);
    }
    if (hit.dead > 0.5) {
        // Counted dead: faded into the board, with a mark of the territory's owner.
        base = mix(base, vec3(0.74, 0.56, 0.32), 0.55);
        vec2 a = abs(p.xz - hit.centre.xz);
        float sq = clamp(0.5 + (0.14 * wwx - max(a.x, a.y)) / max(pix, 1e-5), 0.0, 1.0);
        base = mix(base, white ? vec3(0.05) : vec3(0.93), sq * 0.9);
    }

    // Occlusion: the shadows gathered on the board, deep in a bowl, near the
    // table's objects.
    float ao = stone ? 1.0 : hit.shade;
    if (what == kPileStone) ao = 0.45 + 0.55 * smoothstep(hollowBottom(), rimHeight() + 0.02, p.y);
    if (stone) ao *= 0.55 + 0.45 * smoothstep(-0.6, 0.5, n.y);
    if (what == kTableTop) ao *= tableOcclusion(p) * exp(-0.06 * dot(q, q));
    if (what == kBoardTop) {
        vec2 bh = boardHalf();
        ao *= 0.86 + 0.14 * smoothstep(0.0, 0.03, min(bh.x - abs(p.x), bh.y - abs(p.z)));
    }
    if (what == kBoardSide || what == kBowl || what == kLid) {
        ao *= 0.6 + 0.4 * smoothstep(kTable, kTable + 0.06, p.y);
    }

    float ndl = dot(n, l);
    float diff = clamp((ndl + wrap) / (1.0 + wrap), 0.0, 1.0);
    vec3 hv = normalize(l - rd);
    float spec = pow(max(dot(n, hv), 0.0), gloss) * shine;
    float f = 1.0 - max(dot(-rd, n), 0.0);
    float f2 = f * f;
    float fres = 0.04 + 0.96 * f2 * f2 * f;
    vec3 col = base * (0.36 + 0.8 * diff) * ao;
    col += spec * ao * vec3(1.0, 0.98, 0.94);
    col += environment(reflect(rd, n)) * fres * reflectance * ao;
    if (hit.what == kSky) col = environment(rd) * 0.25;

    return mix(col, vec3(0.85, 0.12, 0.08), pointerRing(p, pix));
}

// The colour of the pixel whose ray starts at ro in direction rd (as the
// vertex stage cast it) and the depth to write: board, table and everything that is
// not a stone lie beyond 0.6, the tops of the board's stones between 0.4 and
// 0.6, so that text drawn at those depths shows on the grid and on stones.
vec3 sceneColor(vec3 ro, vec3 rd, out float depth) {
    rd = normalize(rd);

    Hit hit;
    hit.t = kFar;
    hit.what = kSky;
    hit.n = vec3(0.0, 1.0, 0.0);
    hit.white = 0.0;
    hit.angle = 0.0;
    hit.centre = vec3(0.0);
    hit.dead = 0.0;
    hit.shade = 1.0;

    if (rd.y < 0.0) {
        float tt = (kTable - ro.y) / rd.y;
        if (tt > 0.0) {
            hit.t = tt;
            hit.what = kTableTop;
        }
    }
#ifndef SCENE_TABLE_ONLY
    hitBoard(ro, rd, hit);
    hitStones(ro, rd, hit);
#endif

#if !defined(SCENE_NO_BOWLS) && !defined(SCENE_TABLE_ONLY)
    // Bowls and lids stand beside the board, a bowl and a lid on each side:
    // only the pair on the ray's side is tried, and none by a ray that stays
    // over the board below their height.
    float ta = (rimHeight() + 0.02 - ro.y) / rd.y;
    float tb = (kTable - ro.y) / rd.y;
    float xa = ro.x + rd.x * ta;
    float xb = ro.x + rd.x * tb;
    if (max(abs(xa), abs(xb)) >= 1.05 || rd.y >= 0.0) {
        int side = (rd.y < 0.0 ? xb : xa) < 0.0 ? 0 : 1;
        // Black's bowl (0) on the left, White's (1) on the right; each player
        // keeps the stones taken from the other in the lid beside their bowl.
        int inBowl = side == 0 ? iBlackReservoirCount : iWhiteReservoirCount;
        int inLid = side == 0 ? iWhiteCapturedCount : iBlackCapturedCount;
        int bowlPile;
        int lidPile;
        hitBowl(ro, rd, cc[side].xz, min(inBowl, 91), hit, bowlPile);
        hitLid(ro, rd, cc[2 + side].xz, min(inLid, 91), hit, lidPile);
        // One pile per ray: the bowl's when the ray goes into it, else the lid's.
        bool inside = bowlPile > 0;
        vec2 at = inside ? cc[side].xz : cc[2 + side].xz;
        vec3 base = vec3(at.x, inside ? hollowBottom() : kTable + kLidFloor, at.y);
        float white = inside == (side == 1) ? 1.0 : 0.0;
        hitPile(ro, rd, base, side * 91, inside ? bowlPile : lidPile, white, inside ? 0.0 : 1.0, hit);
    }
#endif

    vec3 col = shade(hit, ro, rd);

    // The intro: the scene comes up out of the dark.
    float k = iAnimT > 0.0 ? clamp(iTime / iAnimT, 0.0, 1.0) : 1.0;
    col *= k * k * (3.0 - 2.0 * k);

    col = max(col, 0.0);
    if (gamma != 1.0) col = pow(col, vec3(1.0 / max(gamma, 0.05)));
    if (contrast != 0.0) col = (col - 0.5) * (1.0 + contrast) + 0.5;

    float far = hit.t / (hit.t + 4.0);  // 0..1, growing with distance
    depth = hit.what == kBoardStone ? 0.41 + 0.18 * far : 0.61 + 0.38 * far;
    return clamp(col, 0.0, 1.0);
}
