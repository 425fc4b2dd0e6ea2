#pragma once

// DustCabinet: the "I need dust" dialog for one deck. It shows the player's
// dust against the deck's crafting cost and three suggestions of owned cards
// to disenchant (never the deck's own), each with "Copy name" and "Skip".
// Skips last as long as the dialog. It only advises: nothing here changes
// ownership or writes anything. With the reference sheet in the assets the
// dialog draws itself from that sheet on a 1460 x 936 canvas scaled to its
// size and places its widgets by hand; without it a layout-driven look with
// the chrome image or a drawn frame. GUI thread only.

#include <QDialog>
#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "base/value.h"
#include "cards/collection/dust_advice.h"
#include "features/collection/dust_cabinet_model.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace lorvane::cards {
class HearthstoneJsonCache;
}

namespace lorvane::ui {

class CardDataSignals;

// The high-resolution dust icon when its file exists, else the plain one.
[[nodiscard]] std::filesystem::path dust_icon_path(const std::optional<std::filesystem::path>& assets_root = {});

// The card picture: trimmed and fitted, or a placeholder box with the name.
class CardArt : public QWidget {
public:
    explicit CardArt(QWidget* parent = nullptr);
    void set_pixmap(const QPixmap& pixmap);
    void set_name(const QString& name);
    [[nodiscard]] const QPixmap& pixmap() const noexcept { return pixmap_; }
    [[nodiscard]] const QString& name() const noexcept { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap pixmap_;
    QString name_;
};

// A dust icon with an amount beside it.
class DustAmount : public QWidget {
public:
    DustAmount(const QString& text, QWidget* parent, bool large, const QPixmap& source);
    void set_icon_box(int width, int height);
    [[nodiscard]] QLabel* icon() const noexcept { return icon_; }
    [[nodiscard]] QLabel* label() const noexcept { return label_; }
    [[nodiscard]] const QPixmap& source() const noexcept { return source_; }

private:
    QLabel* icon_ = nullptr;
    QLabel* label_ = nullptr;
    QPixmap source_;
};

// The fallback look's header: a plain fill with the header art band.
class DustHeader : public QWidget {
public:
    DustHeader(QWidget* parent, bool chrome_loaded, QPixmap art);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool chrome_loaded_;
    QPixmap art_;
};

// The fallback look's anchor medallion over the top edge.
class AnchorMedallion : public QWidget {
public:
    explicit AnchorMedallion(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One suggestion tile.
class DustCard : public QFrame {
    Q_OBJECT

public:
    DustCard(QWidget* parent, const QPixmap& dust_icon, const QPixmap& sheet);

    // Shows the candidate (null: the empty tile) in the slot (from 1).
    void set_candidate(const Value* candidate, int slot, cards::HearthstoneJsonCache* cache);
    void copy_card_name();
    // Loads the arrived file when this tile shows that card.
    void art_ready(const std::string& card_id, const std::filesystem::path& path);
    void apply_typography(const collection::CabinetTypography& type);

    [[nodiscard]] const Value& candidate() const noexcept { return candidate_; }
    [[nodiscard]] std::string card_id() const;
    [[nodiscard]] int slot() const noexcept { return slot_; }
    [[nodiscard]] CardArt* art() const noexcept { return art_; }
    [[nodiscard]] QLabel* name() const noexcept { return name_; }
    [[nodiscard]] DustAmount* amount() const noexcept { return amount_; }
    [[nodiscard]] QLabel* copies() const noexcept { return copies_; }
    [[nodiscard]] QLabel* reason() const noexcept { return reason_; }
    [[nodiscard]] QPushButton* copy_button() const noexcept { return copy_; }
    [[nodiscard]] QPushButton* skip_button() const noexcept { return skip_; }
    [[nodiscard]] QTimer* copy_feedback() const noexcept { return feedback_; }

Q_SIGNALS:
    void skipped(QString card_id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load_art(const std::filesystem::path& path);

    QPixmap sheet_;
    Value candidate_;
    int slot_ = 0;
    CardArt* art_ = nullptr;
    QLabel* name_ = nullptr;
    DustAmount* amount_ = nullptr;
    QLabel* copies_ = nullptr;
    QLabel* reason_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* skip_ = nullptr;
    QTimer* feedback_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QVBoxLayout* detail_ = nullptr;
};

struct DustCabinetInputs {
    std::string deck_name;
    std::string deck_class;
    // The deck's card rows; their cards are never suggested.
    Value deck_cards;
    // The deck's collection status; its "dust" is the crafting cost.
    Value status;
    Value registry;
    // The owned collection; its "dust" is the balance.
    Value snapshot;
    Value metadata;
};

class DustCabinet : public QDialog {
    Q_OBJECT

public:
    // `cache` gives the pictures (art_path, request_art) and `signals` their
    // arrivals; either may be null. The assets folder defaults to the package's.
    DustCabinet(DustCabinetInputs inputs, cards::HearthstoneJsonCache* cache, CardDataSignals* signals,
                QWidget* parent = nullptr, std::optional<std::filesystem::path> assets_root = std::nullopt);
    ~DustCabinet() override;
    DustCabinet(const DustCabinet&) = delete;
    DustCabinet& operator=(const DustCabinet&) = delete;

    void refresh(const Value& status, const Value& registry, const Value& snapshot, const Value& metadata);
    void render();
    void skip(const std::string& card_id);
    void art_ready(const QString& card_id, const QString& path);
    void place_reference_layout();
    void scale_typography();

    [[nodiscard]] const std::string& deck_name() const noexcept { return deck_name_; }
    [[nodiscard]] const Value& deck_cards() const noexcept { return deck_cards_; }
    [[nodiscard]] const cards::DustQueue& queue() const noexcept { return queue_; }
    [[nodiscard]] bool reference_loaded() const noexcept { return !sheet_.isNull(); }
    [[nodiscard]] bool chrome_loaded() const noexcept { return !chrome_.isNull(); }
    [[nodiscard]] const std::array<DustCard*, 3>& tiles() const noexcept { return tiles_; }
    [[nodiscard]] QLabel* title() const noexcept { return title_; }
    [[nodiscard]] QLabel* balance() const noexcept { return balance_; }
    [[nodiscard]] DustAmount* target() const noexcept { return target_; }
    [[nodiscard]] QProgressBar* progress() const noexcept { return progress_; }
    [[nodiscard]] QLabel* empty_note() const noexcept { return empty_note_; }
    [[nodiscard]] QLabel* deck_title() const noexcept { return deck_title_; }
    [[nodiscard]] QLabel* heading() const noexcept { return heading_; }
    [[nodiscard]] QLabel* footer() const noexcept { return footer_; }
    [[nodiscard]] QLabel* crest() const noexcept { return crest_; }
    [[nodiscard]] QFrame* brief() const noexcept { return brief_; }
    [[nodiscard]] QPushButton* close_button() const noexcept { return close_; }
    [[nodiscard]] AnchorMedallion* medallion() const noexcept { return medallion_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_target_text();
    void compose();
    void switch_to_reference_layout();
    void place_size();
    void set_crest_size(int width, int height);

    std::optional<std::filesystem::path> assets_root_;
    std::string deck_name_;
    std::string deck_class_;
    Value deck_cards_;
    cards::HearthstoneJsonCache* cache_ = nullptr;
    cards::DustQueue queue_;
    QPixmap sheet_;
    QPixmap chrome_;
    QPixmap dust_icon_;
    QPixmap crest_source_;
    bool reference_layout_ = false;

    QVBoxLayout* root_ = nullptr;
    DustHeader* header_ = nullptr;
    QVBoxLayout* header_layout_ = nullptr;
    QHBoxLayout* header_row_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QPushButton* close_ = nullptr;
    QFrame* brief_ = nullptr;
    QLabel* crest_ = nullptr;
    QLabel* deck_title_ = nullptr;
    QLabel* balance_ = nullptr;
    DustAmount* target_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* empty_note_ = nullptr;
    QLabel* footer_ = nullptr;
    std::array<DustCard*, 3> tiles_{};
    AnchorMedallion* medallion_ = nullptr;
};

}  // namespace lorvane::ui
