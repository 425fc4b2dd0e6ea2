/*
 * Collects the strings a widget presents, by painting it into a device that records text and by
 * reading the contents of its text controls directly. The painted strings come first, then those
 * from the controls; both go through one clean-up that flattens line breaks, trims, and drops
 * empty and repeated entries. A separate list that lives as long as the process gathers the
 * results for widgets shown inside another page. That list is shared without a lock, and noting a
 * widget captures its texts at that moment only.
 */
#include "tool/painted_texts.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QString>
#include <QTextItem>
#include <QWidget>

#include <algorithm>
#include <set>

namespace lorvane::tool {

namespace {

// Keeps the text of every text item drawn and draws nothing.
class TextCatchingEngine final : public QPaintEngine {
public:
    // Claiming all features tells QPainter that it need not emulate any for this engine, so text
    // can arrive as text items and not as something already converted.
    TextCatchingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    // QPainter gives up on a device whose engine fails to begin, so this must report success
    // although there is nothing to set up.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts.push_back(item.text()); }
    [[nodiscard]] Type type() const override { return QPaintEngine::User; }

    std::vector<QString> texts;
};

class TextCatchingDevice final : public QPaintDevice {
public:
    explicit TextCatchingDevice(QSize size) : size_(size) {}
    [[nodiscard]] QPaintEngine* paintEngine() const override { return &engine_; }
    [[nodiscard]] std::vector<QString>& texts() { return engine_.texts; }

protected:
    [[nodiscard]] int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmWidthMM:
                // Millimetres at 96 dots per inch: 25.4 / 96 written in whole numbers as 254 /
                // 960, so a width of 960 pixels gives 254. It has to agree with the 96 returned
                // for the resolution.
                return size_.width() * 254 / 960;
            case PdmHeightMM:
                return size_.height() * 254 / 960;
            case PdmNumColors:
                return 0;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                // A ratio of 1 keeps logical and device pixels the same, so the widget's size can
                // be used as the device's size unchanged.
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            default:
                break;
        }
        return 0;
    }

private:
    QSize size_;
    // Mutable because paintEngine() is const but must hand out a pointer through which painting
    // changes the engine.
    mutable TextCatchingEngine engine_;
};

// The texts a player reaches in the visible text controls below `root`:
// line edits, every entry of a combo box's list, and every cell and header
// of an item view.
void control_texts(QWidget& root, std::vector<QString>& out) {
    for (QWidget* child : root.findChildren<QWidget*>()) {
        // Asks whether the child would show if root did, so root itself need not be on screen,
        // while children on hidden pages are skipped.
        if (!child->isVisibleTo(&root)) continue;
        if (auto* edit = qobject_cast<QLineEdit*>(child)) {
            out.push_back(edit->text());
            out.push_back(edit->placeholderText());
        } else if (auto* combo = qobject_cast<QComboBox*>(child)) {
            for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i));
        } else if (auto* view = qobject_cast<QAbstractItemView*>(child)) {
            const QAbstractItemModel* model = view->model();
            // A header is an item view too and shares its table's model, so without this test the
            // table's cells would be listed again for each header.
            if (model == nullptr || qobject_cast<QHeaderView*>(child) != nullptr) continue;
            const QModelIndex root_index = view->rootIndex();
            // Rows and columns are counted below the view's root index, since a view may show only
            // a branch of its model. The limits keep a huge model affordable: at most 500 x 50 =
            // 25,000 cells for one view.
            const int rows = std::min(model->rowCount(root_index), 500);
            const int columns = std::min(model->columnCount(root_index), 50);
            for (int column = 0; column < columns; ++column) {
                out.push_back(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
            }
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < columns; ++column) {
                    out.push_back(model->data(model->index(row, column, root_index), Qt::DisplayRole).toString());
                }
            }
        }
    }
}

}  // namespace

std::vector<std::string> visible_texts(QWidget& widget) {
    TextCatchingDevice device(widget.size());
    widget.render(&device);
    // The painted texts are taken before the controls are read, so a string found both ways keeps
    // its painted position.
    std::vector<QString> found = std::move(device.texts());
    control_texts(widget, found);

    std::vector<std::string> texts;
    std::set<std::string> seen;
    for (QString text : found) {
        // Each separator becomes its own blank, so a carriage return followed by a line feed
        // leaves two blanks inside the text.
        for (const QChar separator : {QChar('\n'), QChar('\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)}) {
            text.replace(separator, QLatin1Char(' '));
        }
        // Trimming comes before the duplicate test, so strings that differ only in outer blanks
        // count as one.
        text = text.trimmed();
        if (text.isEmpty()) continue;
        std::string utf8 = text.toStdString();
        // The set stores a copy, which leaves utf8 intact to be moved into the ordered result when
        // it is new.
        if (seen.insert(utf8).second) texts.push_back(std::move(utf8));
    }
    return texts;
}

namespace {

// The static inside the function is created on first use and then serves both the writer and the
// reader below.
std::vector<std::string>& noted_text_list() {
    static std::vector<std::string> noted;
    return noted;
}

}  // namespace

void note_shown_texts(QWidget& shown) {
    std::vector<std::string>& noted = noted_text_list();
    // The returned vector lives until the loop ends and belongs to nobody else, so its strings can
    // be moved out. The search covers earlier calls too, which keeps the list free of repeats
    // across widgets.
    for (std::string& text : visible_texts(shown)) {
        if (std::find(noted.begin(), noted.end(), text) == noted.end()) noted.push_back(std::move(text));
    }
}

// The reference shows texts noted later as well, but a later note may reallocate the list and
// invalidate iterators or element references held from before.
const std::vector<std::string>& noted_texts() { return noted_text_list(); }

}  // namespace lorvane::tool
