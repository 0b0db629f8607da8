#pragma once
// The questions of a collection-view layout that takes its geometry from a layout calculator: the
// calculator's seven questions, asked with the collection-view layout itself.
//
// Every question is optional: the layout asks one only when answers() says yes for it. Without
// an answer the collection view's data source tells the numbers of sections and items, and items
// become squares of the section's side.
#include <cstdint>

#include "RQLayoutDelegate.h"
#include "ui/Geometry.h"
#include "ui/IndexPath.h"

class RQCollectionViewLayout;

class RQCollectionViewLayoutDelegate {
 public:
  using Op = RQLayoutDelegate::Op;

  virtual ~RQCollectionViewLayoutDelegate() = default;
  virtual bool answers(Op /*op*/) const { return false; }

  virtual int64_t layoutNumberOfSection(RQCollectionViewLayout& /*layout*/) { return 0; }
  virtual int64_t numberOfItemsForSection(RQCollectionViewLayout& /*layout*/, int64_t /*section*/) { return 0; }
  virtual ui::Size sizeForCellAtIndexPath(RQCollectionViewLayout& /*layout*/, const ui::IndexPath& /*indexPath*/) {
    return {-1, -1};
  }
  virtual double absoluteSideForSection(RQCollectionViewLayout& /*layout*/, int64_t /*section*/) { return -1; }
  virtual double firstLinendentation(RQCollectionViewLayout& /*layout*/, int64_t /*section*/) { return -1; }
  virtual ui::Size sizeForHeaderForSection(RQCollectionViewLayout& /*layout*/, int64_t /*section*/) { return {-1, -1}; }
  virtual ui::Size sizeForFooterForSection(RQCollectionViewLayout& /*layout*/, int64_t /*section*/) { return {-1, -1}; }
};
