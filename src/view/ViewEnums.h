// The board view's display choices that people name in words -- in the
// configuration, the user settings, commands and the state snapshot -- and
// the repaint bits through which everyone asks the view for a new frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kivra {

// Bits of the view's repaint word. Any thread may set them; the frame takes
// the whole word at once and clears it.
namespace RepaintFlags {
inline constexpr uint32_t BoardSize = 0x01;   // grid size and geometry to the scene
inline constexpr uint32_t Stones = 0x02;      // copy the model's board, upload stones and counts
inline constexpr uint32_t Overlays = 0x08;    // rebuild the labels and lay out the text
inline constexpr uint32_t Redraw = 0x10;      // nothing to rebuild: camera, pointer, interface
inline constexpr uint32_t Metrics = 0x20;     // board-geometry uniforms to the scene
inline constexpr uint32_t StoneSound = 0x40;  // click, and a new stone angle
inline constexpr uint32_t AllDrawing = 0x3f;

// What the game observer slots ask for.
inline constexpr uint32_t StonePlaced = Stones | Overlays | StoneSound;  // 0x4a
inline constexpr uint32_t NewGame = BoardSize | Overlays;                // 0x09
inline constexpr uint32_t BoardChange = BoardSize | Stones | Overlays;   // 0x0b
inline constexpr uint32_t StonesAndOverlays = Stones | Overlays;         // 0x0a
inline constexpr uint32_t ShaderChanged = Overlays | Metrics;            // 0x28
}  // namespace RepaintFlags

// How a stereo shader folds the two eyes into one anaglyph picture.
enum class AnaglyphMode : int32_t { gray = 0, halfColor = 1, color = 2, dubois = 3 };
// The filters of the viewer's glasses, left eye first.
enum class Glasses : int32_t { redCyan = 0, redBlue = 1 };
// When the board draws a pointer mark of its own (auto: under a stereo shader).
enum class PointerMode : int32_t { autoMode = 0, always = 1, never = 2 };
// Where the evaluation readout sits along the near edge of the board.
enum class EvaluationAlign : int32_t { center = 0, left = 1, right = 2 };

// Parsers: the value, or nothing for a text that names none. The first three
// ignore case and accept the usual spellings; the alignment is exact.
std::optional<AnaglyphMode> parseAnaglyphMode(std::string_view text);
std::optional<Glasses> parseGlasses(std::string_view text);
std::optional<PointerMode> parsePointerMode(std::string_view text);
std::optional<EvaluationAlign> parseEvaluationAlign(std::string_view text);

// Printers: the canonical word of each value ("center" for an alignment that
// is none of the three).
const char* anaglyphModeName(AnaglyphMode mode);
const char* glassesName(Glasses glasses);
const char* pointerModeName(PointerMode mode);
const char* evaluationAlignName(EvaluationAlign align);

}  // namespace kivra
