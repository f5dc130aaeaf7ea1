// What the window shows from the moment it maps until the page has drawn its first frame: the
// launchpad's own backdrop and padlock, drawn by the host, so that the window looks like the
// program at once while the page's process starts. Everything here is the page's look in
// numbers (frontend/design/theme.css, frontend/design/Backdrop.tsx and the launchpad's header in
// frontend/access/LaunchpadScreen.tsx); change it only with them, or the window jumps when the
// page replaces the host's picture. The backends draw it; this side says what and where.
#pragma once

namespace tavrin {

struct FirstPaintLook {
  // theme.css: --color-page, --color-panel, --color-line, --color-accent
  unsigned page = 0x1a1a2e;
  unsigned panel = 0x16213e;
  unsigned line = 0x0f3460;
  unsigned accent = 0xefc07b;
  // .page-backdrop: 1 px lines of --color-line at a quarter's strength every 64 px from the
  // window's top left, under an ellipse of 60 % by 50 % of the window centred at 50 % / 40 %
  // that fades from clear at 70 % of its radius to the page's colour at its edge
  int gridStep = 64;
  double gridAlpha = 0.25;
  double vignetteRadiusX = 0.60, vignetteRadiusY = 0.50;
  double vignetteCentreX = 0.50, vignetteCentreY = 0.40;
  double vignetteClear = 0.70;
  // .page-accent-line: 2 px along the top, the accent at a fifth's strength at both ends
  int accentLineHeight = 2;
  double accentLineEnds = 0.2;
  // the launchpad's mark: a 56 px box rounded by 16 px with a 1 px border of the accent at 30 %
  // on the panel's colour and a soft glow (shadow-glow-soft: 15 px of the accent at 18 %),
  // holding Lucide's lock at 28 px in the accent, stroke 2 of its 24 units
  int markSide = 56;
  int markRadius = 16;
  double markBorderAlpha = 0.30;
  int markGlow = 15;
  double markGlowAlpha = 0.18;
  int lockSize = 28;
  // the launchpad's column is centred in the window with this padding around it (p-4)
  int padding = 16;
  // ::-webkit-scrollbar: a window too low for the launchpad scrolls, with a bar this wide down
  // its right edge, a track in the page's colour and a thumb in the line's, rounded by 4 px; the
  // backdrop, which is fixed to the viewport, and the column then leave that strip out
  int scrollbarWidth = 6;
  int scrollbarRadius = 4;
};

struct MarkPlace {
  double x = 0;  // the mark's box, top left, in the window's logical pixels
  double y = 0;
};

struct FirstPaintLayout {
  int viewportWidth = 0;  // the window less the scroll bar, when there is one
  MarkPlace mark;
  int thumbLength = 0;  // the scroll bar's thumb, from the top; 0 without a scroll bar
};

// Where the backdrop, the mark and the scroll bar go in a window of this size, for a column of
// `columnHeight` with the mark at its top, centred across.
FirstPaintLayout layOutFirstPaint(int windowWidth, int windowHeight, int columnHeight,
                                  const FirstPaintLook& look);

// The launchpad's column height when it holds no vault, for a window this wide, as the page lays
// it out with its own faces. The page's first frame is always this one: it reads its vaults only
// after drawing. Exact from 608 px wide on (first_paint.cpp says why not below).
int emptyLaunchpadHeight(int windowWidth);

}  // namespace tavrin
