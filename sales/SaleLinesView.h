#pragma once
// The item grid of the sales screen, drawn for a till that adds a line per scan:
//  - a line added at the end repaints that line only (a plain table view lays its items out again
//    after every inserted row and repaints every line it shows);
//  - a scroll moves the lines already drawn and draws only the line it uncovers;
//  - each cell is drawn once and kept as an image while its text, size and state stay the same, so
//    any whole repaint copies the lines already drawn instead of laying out their text again.
// Every other change (a reload, removed lines, a new model, a font or style change) still lays the
// grid out and repaints it whole.
#include <QTableView>

class SaleLinesView : public QTableView {
    Q_OBJECT
public:
    explicit SaleLinesView(QWidget* parent = nullptr);

    void doItemsLayout() override;
    void reset() override;
    void setModel(QAbstractItemModel* model) override;
    void setRootIndex(const QModelIndex& index) override;

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    bool event(QEvent* event) override;

private:
    // The first of the rows appended at the end since the last layout; -1: none.
    int m_appendedFrom = -1;
    // Something other than appended rows asked for a layout since the last one.
    bool m_wholeLayout = true;
};
