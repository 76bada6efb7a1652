/*
 * Gives the clip mask and transform calls empty bodies, so a host may omit them.
 */
#include "docui/RenderInterface.h"

namespace docui {

RenderInterface::~RenderInterface() = default;
void RenderInterface::EnableClipMask(bool) {}
void RenderInterface::RenderToClipMask(ClipMaskOperation, CompiledGeometryHandle, Vector2f) {}
void RenderInterface::SetTransform(const Matrix4f*) {}

}  // namespace docui
