#pragma once
// The home screen: the weather cell, the scene header and the user's devices with live state.
#include "ui/ViewController.h"

class KZHomeVC : public ui::ViewController {
 public:
  KZHomeVC() = default;
};
