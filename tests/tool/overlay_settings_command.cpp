// overlay settings --root DIR: the overlay settings of the profile root's
//   tracking_overlay.ini as the overlay loads them (after the rules for
//   older files), one JSON line.
// overlay sample --cards CARDS [--deck CODE]: the settings preview's sample
//   match over the card list (CARDS as `capture presentation` reads it),
//   with the deck code's cards as the reference deck:
//   {"snapshot":{…},"read":{"class_name":…,"name":…,"message":…,"seen":N,
//    "matched":N,"alternatives":N,"inferred":[[id,copies],…]}}.
#include <QSettings>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <unordered_map>

#include "base/json.h"
#include "capture/live/main_deck.h"
#include "features/overlay/overlay_settings.h"
#include "features/overlay/sample_match.h"
#include "tool/overlay_commands.h"
#include "tool/overlay_snapshot_json.h"

namespace {

using lorvane::Value;
namespace overlay = lorvane::overlay;

// Lets the overlay's settings reader work on a QSettings file. An absent key is answered with
// nullopt, which keeps it apart from a key stored with an empty value. The QSettings object is
// only referenced, so it must outlive this adapter.
class ToolIniSettings final : public overlay::SettingsReader {
 public:
  explicit ToolIniSettings(QSettings& settings) : settings_(settings) {}
  [[nodiscard]] std::optional<std::string> text(std::string_view key) const override {
    // The length is passed along because a string_view need not end in a null character.
    const QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    if (!settings_.contains(name)) return std::nullopt;
    return settings_.value(name).toString().toStdString();
  }
  [[nodiscard]] std::optional<std::vector<std::string>> list(std::string_view key) const override {
    const QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    if (!settings_.contains(name)) return std::nullopt;
    std::vector<std::string> items;
    // Qt turns a single stored string into a list of one item, so a list written with one entry
    // still reads back as a list.
    for (const QString& item : settings_.value(name).toStringList()) items.push_back(item.toStdString());
    return items;
  }

 private:
  QSettings& settings_;
};

int overlay_settings(const lorvane::tool::Args& args) {
  const auto options = lorvane::tool::parse_overlay_options(args, {"--root"}, {});
  if (!options || !options->positional.empty() || !options->has("--root")) {
    return lorvane::tool::overlay_usage("settings --root DIR");
  }
  const std::filesystem::path file = std::filesystem::path(options->get("--root")) / overlay::OVERLAY_SETTINGS_FILE;
  // If the file does not exist, QSettings simply holds no keys, and the adapter answers nullopt to
  // every lookup.
  QSettings stored(QString::fromStdString(file.string()), QSettings::IniFormat);
  // The adapter is a temporary that lives until this statement ends; the settings returned must
  // therefore be a finished value, not something that reads from it later.
  const overlay::OverlaySettings settings = overlay::read_overlay_settings(ToolIniSettings(stored));
  std::cout << lorvane::write_json(overlay::settings_value(settings), lorvane::JsonFormat::compact()) << '\n';
  return 0;
}

int overlay_sample(const lorvane::tool::Args& args) {
  const auto options = lorvane::tool::parse_overlay_options(args, {"--cards", "--deck"}, {});
  if (!options || !options->positional.empty() || !options->has("--cards")) {
    return lorvane::tool::overlay_usage("sample --cards CARDS [--deck CODE]");
  }
  const Value metadata = lorvane::tool::overlay_card_map(options->get("--cards"));
  std::optional<lorvane::cards::Representative> reference;
  if (options->has("--deck")) {
    // Deck codes name cards by dbf number while the rows need card ids, so the card list is turned
    // round here. Records without an integer dbfId are left out, and emplace keeps the first id
    // met if two records share a number.
    std::unordered_map<std::int64_t, std::string> by_dbf;
    for (const auto& [id, card] : metadata.as_map()) {
      if (card.is_map() && card["dbfId"].is_int()) by_dbf.emplace(card["dbfId"].as_int(), id);
    }
    Value::Items rows;
    for (const auto& [dbf, copies] : lorvane::capture::decode_main_deck(options->get("--deck"))) {
      const auto found = by_dbf.find(dbf);
      // A deck card that the list does not know is dropped without a message, so the reference can
      // hold fewer cards than the code.
      if (found == by_dbf.end()) continue;
      rows.push_back(Value::map({{"card_id", found->second}, {"copies", copies}}));
    }
    // The reference is set whenever --deck was given, even if no card was found. sample_match then
    // gets an empty deck, not the null pointer that stands for no deck.
    reference.emplace();
    reference->cards = Value::list(std::move(rows));
  }
  using namespace std::chrono;
  // Fractional seconds since the system clock's epoch. The sample is built around the moment of
  // the run, so its times can differ between two calls.
  const double now = duration<double>(system_clock::now().time_since_epoch()).count();
  const auto snapshot = overlay::sample_match(metadata, reference ? &*reference : nullptr, now);
  // The opponent read comes from the card list alone; --deck has no influence on it.
  const overlay::OpponentRead read = overlay::sample_opponent(metadata);
  std::cout << lorvane::write_json(Value::map({{"snapshot", lorvane::tool::overlay_snapshot_to_json(*snapshot)},
                                               {"read", lorvane::tool::opponent_read_to_json(read)}}),
                                   lorvane::JsonFormat::compact())
            << '\n';
  return 0;
}

}  // namespace

LORVANE_OVERLAY_SUBCOMMAND("settings", overlay_settings);
LORVANE_OVERLAY_SUBCOMMAND("sample", overlay_sample);
