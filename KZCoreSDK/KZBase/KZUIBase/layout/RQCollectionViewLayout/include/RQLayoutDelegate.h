#pragma once
// The questions a layout calculator asks about the content it lays out.
//
// The calculator asks a question only when answers() says yes for it, except the item size, which it
// always asks. By default only the three questions every content has answers are answered
// (sections, items, item size); a delegate that overrides an optional question says so in answers().
#include <cstdint>

#include "ui/Geometry.h"
#include "ui/IndexPath.h"

class RQLayout;

class RQLayoutDelegate {
 public:
  enum class Op {
    NumberOfSections,
    NumberOfItems,
    SizeForCell,
    AbsoluteSide,
    FirstLineIndentation,
    HeaderSize,
    FooterSize,
  };

  virtual ~RQLayoutDelegate() = default;
  virtual bool answers(Op op) const {
    return op == Op::NumberOfSections || op == Op::NumberOfItems || op == Op::SizeForCell;
  }

  virtual int64_t layoutNumberOfSection(RQLayout& /*layout*/) { return 0; }
  virtual int64_t numberOfItemsForSection(RQLayout& /*layout*/, int64_t /*section*/) { return 0; }
  virtual ui::Size sizeForCellAtIndexPath(RQLayout& /*layout*/, const ui::IndexPath& /*indexPath*/) { return {}; }
  // The thickness of the section across the direction its items run in.
  virtual double absoluteSideForSection(RQLayout& /*layout*/, int64_t /*section*/) { return 0; }
  // Room left before the section's first item.
  virtual double firstLinendentation(RQLayout& /*layout*/, int64_t /*section*/) { return 0; }
  // A size with a zero width or height means no header (footer).
  virtual ui::Size sizeForHeaderForSection(RQLayout& /*layout*/, int64_t /*section*/) { return {}; }
  virtual ui::Size sizeForFooterForSection(RQLayout& /*layout*/, int64_t /*section*/) { return {}; }
};
