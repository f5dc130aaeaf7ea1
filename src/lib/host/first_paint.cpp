#include "lib/host/first_paint.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

FirstPaintLayout layOutFirstPaint(int windowWidth, int windowHeight, int columnHeight,
                                  const FirstPaintLook& look) {
  FirstPaintLayout layout;
  const int page = columnHeight + 2 * look.padding;
  layout.viewportWidth = windowWidth;
  if (page > windowHeight) {
    layout.viewportWidth = std::max(0, windowWidth - look.scrollbarWidth);
    // the engine's thumb: the track's length in the proportion of the view to the page
    layout.thumbLength = static_cast<int>(std::lround(double(windowHeight) * windowHeight / page));
  }
  // the engine draws a box centred at a half pixel from the next whole one
  const double top =
      std::max<double>(look.padding, std::floor((windowHeight - columnHeight) / 2.0 + 0.5));
  const double left = std::floor((layout.viewportWidth - look.markSide) / 2.0 + 0.5);
  layout.mark = {left, top};
  return layout;
}

int emptyLaunchpadHeight(int windowWidth) {
  // Measured in the engine with the page's faces (the mark's top in windows 900 px high): the
  // header (the mark, the heading, the line below it), the notice and the empty volumes box, with
  // their gaps. The heading is 48 px high from the md breakpoint (768 px) on and 40 px below it.
  // Below 608 px the notice (at most 576 px wide, in the column's 16 px padding) and then the
  // volumes' buttons wrap onto more lines with the faces' own metrics, which are not modelled
  // here: the column is taken as at 608 px, and the page's first frame then lands some pixels
  // lower than the picture's mark (the host says so in its log when it happens). The volumes'
  // four buttons take two lines of 16 px, 4 px apart, at every width from 608 px on.
  return windowWidth >= 768 ? 594 : 586;
}

}  // namespace tavrin
