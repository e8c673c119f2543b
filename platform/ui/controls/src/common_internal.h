// What the common controls (header, list view, tree view, combo boxes) share besides the
// control base: images of image lists for Qt's views, owner-drawn items painted through a
// context, a sort that stays in bounds whatever the caller's comparison answers.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QVariant>
#include <functional>
#include <vector>

#include "platform/ui/controls/src/control_base.h"
#include "platform/ui/icons.h"

namespace zelvo::ui {

/// The image at index of an image list as a pixmap; an empty variant for none.
QVariant ImageListPixmap(HIMAGELIST list, int index);

/// Moves a header control's headings with the rows under it scrolled by offset pixels.
void SetHeaderOffset(HWND header, int offset);

/// Lets the parent paint an owner-drawn item: sends WM_DRAWITEM with a context over an image of
/// size (cleared to background first) and answers the image.
QImage PaintOwnerDrawn(HWND control, QSize size, QColor background, DRAWITEMSTRUCT draw);

/// Sorts items with a caller's comparison (negative, zero, positive), keeping the order of
/// equal items; a comparison that contradicts itself leaves some order, never a fault.
template <typename T>
void StableSortBy(std::vector<T>* items, const std::function<int(const T&, const T&)>& compare) {
  std::vector<T> buffer(items->size());
  for (size_t width = 1; width < items->size(); width *= 2) {
    for (size_t left = 0; left < items->size(); left += 2 * width) {
      size_t middle = std::min(left + width, items->size());
      size_t right = std::min(left + 2 * width, items->size());
      size_t a = left, b = middle, out = left;
      while (a < middle && b < right)
        buffer[out++] = compare((*items)[b], (*items)[a]) < 0 ? (*items)[b++] : (*items)[a++];
      while (a < middle) buffer[out++] = (*items)[a++];
      while (b < right) buffer[out++] = (*items)[b++];
    }
    items->swap(buffer);
  }
}

}  // namespace zelvo::ui
