#pragma once

#include <QWidget>

// Labels keep to three heights whatever the window's scaling made of them: up to 20 pixels
// becomes 18, 21 to 35 becomes 35, 36 to 40 becomes 40; higher ones are left alone.
int SnappedLabelHeight(int height);

// Snaps every label (platform::ui::Label) of the window whose Tag is 0; other labels and the
// panels that are QLabels are not touched.
void SnapLabelHeights(QWidget* window);
