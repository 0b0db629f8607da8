/*
 * Shows and fetches a tree of districts whose nodes are shared by all openings in one process-wide
 * cache. Opening loads the first province, its first city and that city's children in turn;
 * turning a wheel fetches what the new choice lacks and then reloads the columns that depend on
 * it. Columns hold no data of their own: each row is found by walking from the selected province
 * down through the selected city. The same walk gives the final choice, so a level not yet fetched
 * simply counts as having no rows.
 */
#include "KZHomeDistrictPickerVC.h"

#include <cmath>
#include <cstdlib>

#include "KZHomeViewSupport.h"
#include "KZRequest.h"
#include "ui/BarButtonItem.h"
#include "ui/PopupController.h"
#include "ui/RichLabel.h"
#include "ui/Screen.h"

namespace {

using DistrictList = KZHomeDistrictPickerVC::DistrictList;
using Node = std::shared_ptr<KZHomeDistrictModel>;

// No value means the provinces were never fetched; an empty list means they were fetched and there
// are none, and is not asked for again. Nothing here locks the cache, so its users have to stay on
// one thread.
std::optional<DistrictList>& cache() {
  static std::optional<DistrictList> districts;
  return districts;
}

// The stale-reply guard: each province or city refresh takes the next number, and only the
// refresh holding the latest number may reload the columns. A counter, unlike a start time,
// never gives two refreshes the same mark.
uint64_t& latestRefresh() {
  // The number is shared by all pickers, so a refresh in one also outdates a pending refresh in
  // another.
  static uint64_t generation = 0;
  return generation;
}

platform::Error fetchFailed() { return platform::Error("KZHomeDistrictPicker", -1, {{"msg", "district/list failed"}}); }

// Succeeds once the node has children: at once when it has (non-empty ones, or any list when
// `anyCached`), else after fetching and storing them. A failed fetch stores nothing.
platform::Promise ensureChildren(const Node& node, bool anyCached) {
  if (!node) return platform::Promise::rejected(fetchFailed());
  // An empty stored list is where the two modes differ: the opening load (`anyCached` true)
  // accepts it and ends, while a turn of the wheel (false) asks the cloud again.
  if (node->subDistricts && (anyCached || !node->subDistricts->empty())) return platform::Promise::resolved(nullptr);
  platform::Deferred deferred;
  KZHomeDistrictPickerVC::requestAddressListWithPadcode(node->adcode,
                                                        [node, deferred](std::optional<DistrictList> list) mutable {
                                                          // No value is a failure, but an empty list is a
                                                          // valid answer and gets stored.
                                                          if (!list) {
                                                            deferred.reject(fetchFailed());
                                                            return;
                                                          }
                                                          // The children are stored before the promise
                                                          // resolves, because the next steps read them from
                                                          // the node. The callback shares ownership of the
                                                          // node, so it outlives a cleared cache.
                                                          node->subDistricts = std::move(list);
                                                          deferred.resolve();
                                                        });
  return deferred.promise();
}

Node first(const std::optional<DistrictList>& list) { return list && !list->empty() ? list->front() : nullptr; }

// A coordinate text as the single-precision number the caller gets; none when it is no number.
std::optional<double> coordinate(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  float value = std::strtof(text->c_str(), &end);
  // The whole text has to be a number: "31.2" passes, "31.2abc" stops at the "a" and is refused,
  // and "abc" is refused because nothing was read. The finite test drops "nan", "inf" and values
  // too large for a float, such as "1e99".
  if (end == text->c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  // Widening keeps the float's rounding, so "0.1" arrives as about 0.10000000149.
  return static_cast<double>(value);
}

}  // namespace

KZHomeDistrictPickerVC::KZHomeDistrictPickerVC(Callback callback) : callback_(std::move(callback)) {
  auto bounds = ui::Screen::main().bounds();
  contentSizeInPopup = ui::Size{bounds.width(), bounds.height() * 2 / 5};
}

std::shared_ptr<KZHomeDistrictPickerVC> KZHomeDistrictPickerVC::initWithCallBack(Callback callback) {
  return std::make_shared<KZHomeDistrictPickerVC>(std::move(callback));
}

const std::optional<DistrictList>& KZHomeDistrictPickerVC::districts() { return cache(); }

void KZHomeDistrictPickerVC::clearCache() {
  cache().reset();
  latestRefresh() = 0;
}

void KZHomeDistrictPickerVC::requestAddressListWithPadcode(const std::optional<std::string>& padcode,
                                                           ListCallback callback) {
  nlohmann::json params = {{"padcode", padcode.value_or("")}};
  // The flag lives on the heap because `answer` is copied into both callbacks below; a flag
  // captured by value would be separate in each copy, and the caller could be answered twice.
  auto answered = std::make_shared<bool>(false);
  auto answer = [callback = std::move(callback), answered](std::optional<DistrictList> list) {
    if (*answered) return;
    *answered = true;
    if (callback) callback(std::move(list));
  };
  KZRequest::request(
      "district/list", params, {"padcode"},
      [answer](const nlohmann::json& result, const std::optional<platform::Error>& error) {
        // An error or a reply of the wrong shape gives no value rather than an empty list. The
        // callers then store nothing, and the level is requested again when next needed.
        if (error || !result.is_object()) return answer(std::nullopt);
        auto data = result.find("data");
        if (data == result.end() || !data->is_object()) return answer(std::nullopt);
        auto list = data->find("districtList");
        if (list == data->end()) return answer(std::nullopt);
        answer(KZHomeDistrictModel::listFromJSON(*list));
      },
      [answer] { answer(std::nullopt); });
}

void KZHomeDistrictPickerVC::viewDidLoad() {
  addressPicker_ = ui::PickerView::make(view()->bounds());
  addressPicker_->setBackgroundColor(ui::Color::hex("FFFFFF"));
  // Needs a shared owner, so the picker has to be created through initWithCallBack or another
  // shared pointer, never on the stack.
  auto self = std::static_pointer_cast<KZHomeDistrictPickerVC>(shared_from_this());
  addressPicker_->setDataSource(self);
  addressPicker_->setDelegate(self);
  view()->addSubview(addressPicker_);

  auto done = ui::BarButtonItem::withTitle("完成", ui::BarButtonItem::Style::Plain);
  // The button and the pending load hold only weak references, so neither keeps a closed picker
  // alive.
  std::weak_ptr<KZHomeDistrictPickerVC> weak = self;
  done->setTarget(weak, [weak](ui::BarButtonItem&) {
    if (auto s = weak.lock()) s->conformClick();
  });
  navigationItem().setRightBarButtonItem(done);

  // The wheel has to exist before this call, since the block reloads it. The result flag is
  // ignored on purpose of showing partial data: if the cities fail to load, the provinces already
  // cached still appear, and loaded_ is set either way.
  addressPromise([weak](bool) {
    if (auto s = weak.lock()) {
      s->addressPicker_->reloadAllComponents();
      s->loaded_ = true;
    }
  });
}

void KZHomeDistrictPickerVC::viewDidLayoutSubviews() {
  if (addressPicker_) addressPicker_->setFrame(view()->bounds());
}

// Calls the block with true once the first path through the tree is ready, or with false as soon
// as one level fails. A first opening makes up to three requests, one after another; a level
// already in the cache costs none.
void KZHomeDistrictPickerVC::addressPromise(const std::function<void(bool loaded)>& block) {
  platform::Promise provinces;
  if (cache()) {
    provinces = platform::Promise::resolved(nullptr);
  } else {
    platform::Deferred deferred;
    requestAddressListWithPadcode(std::nullopt, [deferred](std::optional<DistrictList> list) mutable {
      if (!list) return void(deferred.reject(fetchFailed()));
      // A reply that arrives after another opening stored the provinces keeps the stored list,
      // whose nodes may already hold fetched children.
      if (!cache()) cache() = std::move(list);
      deferred.resolve();
    });
    provinces = deferred.promise();
  }
  // An empty level leaves nothing to descend into: the load ends there, successfully.
  provinces
      .pipe([](const nlohmann::json&) {
        // The cache is read inside the step, not before the chain, because on a first opening it
        // is filled only when the province request has answered.
        auto province = first(cache());
        return province ? ensureChildren(province, true) : platform::Promise::resolved(nullptr);
      })
      .pipe([](const nlohmann::json&) {
        auto province = first(cache());
        auto city = province ? first(province->subDistricts) : nullptr;
        return city ? ensureChildren(city, true) : platform::Promise::resolved(nullptr);
      })
      .then([block](const nlohmann::json&) { block(true); })
      .fail([block](const platform::Error&) { block(false); });
}

void KZHomeDistrictPickerVC::refreshAddressSecound() {
  // Taken before any fetch starts, so a newer turn of the wheel outdates this one even while its
  // requests are still running.
  const uint64_t stamp = ++latestRefresh();
  const int64_t provinceRow = addressPicker_->selectedRowInComponent(0);
  // The node itself is kept, not its row, so the reply is stored under the right province even if
  // the wheel has moved on.
  auto province = nodeAt(provinceRow, 0);
  std::weak_ptr<KZHomeDistrictPickerVC> weak = std::static_pointer_cast<KZHomeDistrictPickerVC>(shared_from_this());
  ensureChildren(province, false)
      .pipe([province](const nlohmann::json&) {
        // Only the first city's children are fetched ahead; those of another city follow when it
        // is selected. A province without cities gives null here, which rejects the chain and
        // skips the reload.
        auto city = province ? first(province->subDistricts) : nullptr;
        return ensureChildren(city, false);
      })
      .then([weak, stamp](const nlohmann::json&) {
        auto self = weak.lock();
        // If province A took number 5 and B then took 6, A's late reply finds 6 and reloads
        // nothing. A's children stay stored in its node all the same, ready for the next visit.
        if (!self || stamp != latestRefresh()) return;
        // The city column goes first, because the rows of the district column depend on the
        // selected city.
        self->addressPicker_->reloadComponent(1);
        self->addressPicker_->reloadComponent(2);
      });
}

// Fetches the selected city's children and reloads the last column alone, as a new city leaves the
// two columns before it unchanged. It draws from the same counter as the province refresh, so
// either kind outdates the other.
void KZHomeDistrictPickerVC::refreshAddressThird() {
  const uint64_t stamp = ++latestRefresh();
  auto city = selectedCity();
  std::weak_ptr<KZHomeDistrictPickerVC> weak = std::static_pointer_cast<KZHomeDistrictPickerVC>(shared_from_this());
  ensureChildren(city, false).then([weak, stamp](const nlohmann::json&) {
    auto self = weak.lock();
    if (!self || stamp != latestRefresh()) return;
    self->addressPicker_->reloadComponent(2);
  });
}

void KZHomeDistrictPickerVC::conformClick() {
  auto province = selectedProvince();
  auto city = childrenOf(province) ? selectedCity() : nullptr;
  Node district;
  if (auto districts = childrenOf(city)) {
    // The wheel is used without a null test because a city can be found only when the wheel
    // exists.
    auto row = addressPicker_->selectedRowInComponent(2);
    if (row >= 0 && row < int64_t(districts->size())) district = (*districts)[size_t(row)];
  }
  // Falls back level by level: a city whose districts are missing or empty is itself the choice,
  // and a province without cities is handed over as the province.
  Node chosen = district ? district : city ? city : province;
  if (callback_) {
    if (chosen)
      callback_(coordinate(chosen->latitude), coordinate(chosen->longitude), chosen->adcode, chosen->name);
    else
      callback_(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }
  // The result is delivered before the sheet closes. With no live popup only the callback runs.
  if (auto popup = popup_.lock()) popup->dismiss();
}

// Treats a missing list and an empty one alike. The pointer leads into the node's own list, so it
// is valid only while the node lives and its list is not replaced; use it at once and do not keep
// it across a fetch.
const DistrictList* KZHomeDistrictPickerVC::childrenOf(const Node& node) const {
  if (!node || !node->subDistricts || node->subDistricts->empty()) return nullptr;
  return &*node->subDistricts;
}

Node KZHomeDistrictPickerVC::selectedProvince() {
  return nodeAt(addressPicker_ ? addressPicker_->selectedRowInComponent(0) : -1, 0);
}

Node KZHomeDistrictPickerVC::selectedCity() {
  return nodeAt(addressPicker_ ? addressPicker_->selectedRowInComponent(1) : -1, 1);
}

// Finds the node behind a row by resolving the selection of the columns to its left first: a
// district lookup asks for the city, which asks for the province. An unknown column or an
// unfetched parent gives null.
Node KZHomeDistrictPickerVC::nodeAt(int64_t row, int64_t component) {
  const DistrictList* list = nullptr;
  if (component == 0)
    list = cache() && !cache()->empty() ? &*cache() : nullptr;
  else if (component == 1)
    list = childrenOf(selectedProvince());
  else if (component == 2)
    list = childrenOf(selectedCity());
  // A wheel's row can exceed a list that has just changed: row 7 of a province with 5 cities gives
  // null. Negative rows are refused before the cast, which would turn -1 into a huge index.
  if (!list || row < 0 || row >= int64_t(list->size())) return nullptr;
  return (*list)[size_t(row)];
}

int64_t KZHomeDistrictPickerVC::numberOfComponents(ui::PickerView&) { return 3; }

// Counts come from the same selection walk as nodeAt, so both agree on which list a column shows.
int64_t KZHomeDistrictPickerVC::numberOfRowsInComponent(ui::PickerView&, int64_t component) {
  if (component == 0) return cache() ? int64_t(cache()->size()) : 0;
  auto parent = component == 1 ? selectedProvince() : component == 2 ? selectedCity() : nullptr;
  auto children = childrenOf(parent);
  return children ? int64_t(children->size()) : 0;
}

std::optional<double> KZHomeDistrictPickerVC::rowHeightForComponent(ui::PickerView&, int64_t) {
  return ui::S(kRowHeight);
}

std::shared_ptr<ui::View> KZHomeDistrictPickerVC::viewForRow(ui::PickerView&, int64_t row, int64_t component,
                                                             const std::shared_ptr<ui::View>&) {
  // A row without a node or name becomes a blank label. Each call builds a new label, and the view
  // offered for reuse is not taken.
  auto node = nodeAt(row, component);
  auto label = ui::RichLabel::make();
  kzhome::showText(*label, kzhome::text(node && node->name ? *node->name : "", kRowFontSize, ui::Color::hex("000000"),
                                        ui::TextAlignment::Center));
  return label;
}

void KZHomeDistrictPickerVC::didSelectRow(ui::PickerView& picker, int64_t, int64_t component) {
  if (component == 0) {
    // Reloading at once removes the previous province's rows and shows children already cached;
    // the refresh reloads again when missing ones arrive. The last column needs neither, as
    // nothing depends on it.
    picker.reloadComponent(1);
    picker.reloadComponent(2);
    refreshAddressSecound();
  } else if (component == 1) {
    picker.reloadComponent(2);
    refreshAddressThird();
  }
}

void KZHomeDistrictPickerManager::showDistrictPickerOnVC(const std::shared_ptr<ui::ViewController>& vc,
                                                         KZHomeDistrictPickerVC::Callback callback) {
  // Without a screen to show it on, no picker is made and the callback is never called.
  if (!vc) return;
  auto picker = KZHomeDistrictPickerVC::initWithCallBack(std::move(callback));
  auto popup = ui::PopupController::make(picker);
  popup->navigationBar()->setBarTintColor(ui::Color::hex("FFFFFF"));
  popup->navigationBar()->setTintColor(ui::Color::hex("#1E2539"));
  popup->style = ui::PopupController::Style::BottomSheet;
  // Linked before presenting, so that the done button can close the sheet. The picker keeps only a
  // weak reference and does not hold the popup alive.
  picker->setPopup(popup);
  popup->presentInViewController(vc);
}
