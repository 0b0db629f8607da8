#pragma once
// Private links between layers, animations and view animations.
#include <string>

namespace ui {
class Layer;
namespace detail {
// The count of running layer animations (runningAnimationCount()).
void animationStarted();
void animationEnded();
// A layer property is about to change: an open view animation records its start value.
void recordLayerChange(Layer& layer, const std::string& keyPath);
}  // namespace detail
}  // namespace ui
