/*
 * Passes each kind of touch event on to the next responder, so an event nobody overrides climbs
 * the chain and ends silently where there is no next.
 */
#include "ui/Responder.h"

namespace ui {

void Responder::touchesBegan(const TouchSet& touches) {
  if (auto next = nextResponder()) next->touchesBegan(touches);
}
void Responder::touchesMoved(const TouchSet& touches) {
  if (auto next = nextResponder()) next->touchesMoved(touches);
}
void Responder::touchesEnded(const TouchSet& touches) {
  if (auto next = nextResponder()) next->touchesEnded(touches);
}
void Responder::touchesCancelled(const TouchSet& touches) {
  if (auto next = nextResponder()) next->touchesCancelled(touches);
}

}  // namespace ui
