#pragma once
#include <QLayout>
#include <QList>

namespace platform {

// Where a child is docked in its parent: along an edge (taking the whole width or height left
// by earlier ones), over all that is left (Client), or where it was placed (None).
enum class Align { None, Top, Bottom, Left, Right, Client };

// Places children in creation order: top bands downwards from the top edge, bottom bands
// upwards from the bottom edge, then left columns rightwards and right columns leftwards
// between them, and client children in what remains. A band keeps its height, a column its
// width; hidden children take no room. Children with Align::None keep their own geometry.
class DockLayout : public QLayout {
    Q_OBJECT
public:
    explicit DockLayout(QWidget* parent = nullptr);
    ~DockLayout() override;

    void addWidget(QWidget* widget, Align align);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        Align align;
    };
    QList<Entry> entries_;
};

// Puts widget into parent's dock layout (made on first use) with the given alignment.
void dock(QWidget* widget, Align align);

} // namespace platform
