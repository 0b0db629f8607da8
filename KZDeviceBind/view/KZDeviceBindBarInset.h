#pragma once
// The binding screens lay their tables over the whole view, under the navigation bar, as the
// phone does; the phone then insets such a table by the bar so that its first row shows below
// it. This does the same for one scroll view: its top inset becomes the bottom of the bar (0
// without a shown bar), and a table still at its top stays at the top of the new inset.
#include "ui/ScrollView.h"
#include "ui/ViewController.h"

void KZDeviceBindInsetBelowBar(ui::ViewController& screen, ui::ScrollView& scrollView);
