/*
 * Gives each test a fresh delegate and window on the shared application, and a screen whose
 * counters show which lifecycle calls reached it. The application and the record of shown notices
 * outlive a test, so both are reset around it.
 */
#pragma once
// An application with a key window, for tests of screens and notices; cleared afterwards.
#include <gtest/gtest.h>

#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/ShownRecord.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    delegate = std::make_shared<ui::ApplicationDelegate>();
    window = ui::Window::make(ui::Screen::main().bounds());
    delegate->setWindow(window);
    ui::Application::shared().setDelegate(delegate);
    window->makeKeyAndVisible();
    // Cleared last, so that the test starts with an empty record even if showing the window added
    // to it.
    ui::ShownRecord::shared().clear();
  }
  void TearDown() override {
    ui::ShownRecord::shared().clear();
    // The fixture's own pointers go only after this, when the test object is destroyed.
    ui::Application::shared().setDelegate(nullptr);
  }

  std::shared_ptr<ui::ApplicationDelegate> delegate;
  std::shared_ptr<ui::Window> window;
};

// A screen that counts its lifecycle calls, optionally with a scrolling view.
class CountingScreen : public ui::ViewController {
 public:
  explicit CountingScreen(bool scrolls = false) : scrolls_(scrolls) {}
  // Each counter goes up by one per call, so a repeated call shows as 2.
  int loads = 0, willAppear = 0, didAppear = 0, willDisappear = 0, didDisappear = 0;

 protected:
  void loadView() override {
    if (scrolls_)
      setView(ui::ScrollView::make(ui::Screen::main().bounds()));
    else
      ui::ViewController::loadView();
  }
  void viewDidLoad() override { ++loads; }
  void viewWillAppear(bool) override { ++willAppear; }
  void viewDidAppear(bool) override { ++didAppear; }
  void viewWillDisappear(bool) override { ++willDisappear; }
  void viewDidDisappear(bool) override { ++didDisappear; }

 private:
  bool scrolls_;
};
