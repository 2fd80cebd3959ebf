#pragma once

class QImage;
class QWidget;

namespace lumaret {

// Renders widget and its children into image as the screen shows them. QWidget::render onto a
// bare image begins every child's painter with no layout direction, so that a text whose first
// letter is Hebrew or Arabic would run right to left in the image and left to right on screen;
// here the painters take the widget's direction, as on screen. UI thread.
void renderAsShown(QWidget &widget, QImage &image);

}  // namespace lumaret
