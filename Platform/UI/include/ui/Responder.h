#pragma once
// Something that takes touches and keys: views and view controllers. Touches that a responder
// does not handle go to its next responder (a view's controller, else its superview). The
// first responder of a window takes the keys: text typed, the delete key and return.
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Touch;
using TouchSet = std::vector<std::shared_ptr<Touch>>;

class Responder {
 public:
  virtual ~Responder() = default;

  virtual Responder* nextResponder() const { return nullptr; }

  // Touches: the default passes them on to the next responder.
  virtual void touchesBegan(const TouchSet& touches);
  virtual void touchesMoved(const TouchSet& touches);
  virtual void touchesEnded(const TouchSet& touches);
  virtual void touchesCancelled(const TouchSet& touches);

  // First responder. Only a view in a window can become it (View implements this).
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder() { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  virtual bool resignFirstResponder() { return true; }
  virtual bool isFirstResponder() const { return false; }

  // Keys, for a first responder that takes text: "\n" is the return key.
  virtual bool acceptsTextInput() const { return false; }
  virtual void insertText(const std::string& /*text*/) {}
  virtual void deleteBackward() {}
};

}  // namespace ui
