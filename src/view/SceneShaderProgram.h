// The scene shader as the board view's scene program: what the program's
// owner hands KivraView (ViewParts::makeScene) to draw the board with the
// shaders of the configuration's "shaders".
#pragma once

#include "view/ViewParts.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace kivra {

// Needs a current GL context; builds the first "shaders" entry of `config`
// (the configuration's root object). Each pass draws the SceneFrame the view
// gathers (KivraView::sceneFrame): board copy, counts, intro clock, pointer.
std::unique_ptr<SceneProgram> makeSceneShaderProgram(KivraView& view, const nlohmann::json& config);

}  // namespace kivra
