// The title bar's buttons lie over the top of the window's content, so a page keeps a gap at its
// top for them. Under a banner, which leaves that room above its own line, the page keeps only
// its normal margin: the gap is not added twice.
#pragma once

class QWidget;

namespace tesmo::titleBarGap {

// The top margin of holder's layout: `clear` with no banner above it, `underBanner` with one.
// Followed for as long as holder lives, wherever it is placed.
void follow(QWidget* holder, int clear, int underBanner);

// Told by the layout that holds the banners (root) when one shows or the last one hides.
void setBannersShown(QWidget* root, bool shown);

// Whether a banner lies above widget (as its layout last told).
bool bannersShown(const QWidget* widget);

}  // namespace tesmo::titleBarGap
