// The reference for the start-up benchmark: a bare Qt window holding the kinds of widget the
// main window shows at start (a menu bar, a tree, a list, a combo box, one-line fields and an
// editor), none of them filled.
#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.menuBar()->addMenu(QStringLiteral("&Files"))->addAction(QStringLiteral("E&xit"));
    auto* split = new QSplitter(&window);
    auto* column = new QWidget(split);
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(new QTreeView(column));
    layout->addWidget(new QComboBox(column));
    layout->addWidget(new QListView(column));
    layout->addWidget(new QLineEdit(column));
    split->addWidget(column);
    split->addWidget(new QsciScintilla(split));
    window.setCentralWidget(split);
    window.statusBar()->showMessage(QStringLiteral("Bare"));
    window.resize(562, 395);
    window.show();
    return QApplication::exec();
}
