/*
 * Keeps one table of records in memory, loaded from SQLite once, and gives each thread a working
 * set of objects over it. A fetch walks the shared rows under the store's mutex, prefers the
 * working set's live objects to the saved rows, and makes objects for the rest. Changes gather in
 * the sets of inserted, updated and deleted objects until a save writes them in one transaction
 * and then copies them into the shared rows. The mutex guards the rows, the waiting deletions and
 * the prepared statements; a working set's own sets and registry have no lock, so it must stay on
 * one thread.
 */
#include "platform/ObjectStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/Directories.h"

namespace platform {

namespace {
// Returned by reference wherever there is no value to give, so it needs static lifetime.
const StoreValue kAbsent;

std::string sqlName(const std::string& name) {
  // Names come from the entity description built in code, never from outside input.
  return "\"" + name + "\"";
}

// Parameter positions count from 1. SQLITE_STATIC makes SQLite keep a pointer to text and bytes
// instead of copying them, so the value must stay alive and unchanged until the statement has run;
// execute() drops the bindings afterwards.
void bind(sqlite3_stmt* stmt, int index, const StoreValue& value) {
  std::visit(
      [&](auto&& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          sqlite3_bind_null(stmt, index);
        else if constexpr (std::is_same_v<T, int64_t>)
          sqlite3_bind_int64(stmt, index, v);
        else if constexpr (std::is_same_v<T, double>)
          sqlite3_bind_double(stmt, index, v);
        else if constexpr (std::is_same_v<T, std::string>)
          sqlite3_bind_text(stmt, index, v.data(), int(v.size()), SQLITE_STATIC);
        else
          sqlite3_bind_blob(stmt, index, v.data(), int(v.size()), SQLITE_STATIC);
      },
      value);
}

// Goes by the type SQLite stored in this row, not by the entity's declared type. Result columns
// count from 0, and NULL becomes the absent value.
StoreValue column(sqlite3_stmt* stmt, int index) {
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_INTEGER: return int64_t(sqlite3_column_int64(stmt, index));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, index);
    case SQLITE_TEXT: {
      // The pointer is fetched before the length, the order SQLite asks for, since fetching the
      // text may convert it and change its byte count. Taking the length explicitly keeps embedded
      // zero bytes.
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
      return std::string(p, size_t(sqlite3_column_bytes(stmt, index)));
    }
    case SQLITE_BLOB: {
      auto p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, index));
      return Bytes(p, p + sqlite3_column_bytes(stmt, index));
    }
    default: return std::monostate{};
  }
}

// Sort order for fetch(). Numbers compare by amount whatever their type, so integer 2 comes before
// real 2.5. Other pairs use the variant's order, first by alternative and then by value: absent
// comes first, then numbers, text and bytes.
bool lessValue(const StoreValue& a, const StoreValue& b) {
  auto num = [](const StoreValue& v) -> std::optional<double> {
    if (auto i = std::get_if<int64_t>(&v)) return double(*i);
    if (auto d = std::get_if<double>(&v)) return *d;
    return std::nullopt;
  };
  auto na = num(a), nb = num(b);
  if (na && nb) return *na < *nb;
  return a < b;
}

// Equality for matching: integer 3 equals real 3.0, but text "3" equals neither. Two absent values
// are equal, so a match on an absent value finds records lacking the attribute.
bool sameValue(const StoreValue& a, const StoreValue& b) {
  if (a.index() == b.index()) return a == b;
  auto ai = std::get_if<int64_t>(&a);
  auto bd = std::get_if<double>(&b);
  if (ai && bd) return double(*ai) == *bd;
  auto ad = std::get_if<double>(&a);
  auto bi = std::get_if<int64_t>(&b);
  return ad && bi && *ad == double(*bi);
}

// Records nobody holds any more are forgotten now and then, not at every save.
constexpr int kSavesBetweenSweeps = 64;
}  // namespace

int EntityDescription::indexOf(const std::string& attribute) const {
  for (size_t i = 0; i < attributes.size(); ++i)
    if (attributes[i].first == attribute) return int(i);
  return -1;
}

// An index out of range, including the -1 of an unknown attribute, reads as absent. A value left
// in the store at fetch time is brought in on first use, which is why this const method can change
// the object.
const StoreValue& ManagedObject::value(int index) const {
  if (index < 0 || size_t(index) >= values_.size()) return kAbsent;
  if (unread(size_t(index))) read(size_t(index));
  return values_[size_t(index)];
}

// Fills one left-out attribute from the shared rows. The flag is cleared first, so this is tried
// once; if the row has gone by then, the value stays absent. The mutex is recursive because
// visitMatches() reaches this while already holding it.
void ManagedObject::read(size_t index) const {
  unread_[index] = false;
  if (!context_) return;  // deleted: the record has left the store
  ObjectStore& store = *context_->store_;
  std::lock_guard lock(store.mutex_);
  if (auto row = store.rows_.find(id_); row != store.rows_.end()) values_[index] = row->second[index];
}

void ManagedObject::setValue(int index, StoreValue value) {
  if (index < 0 || size_t(index) >= values_.size()) return;  // not an attribute of the entity
  // The new value replaces whatever the store holds, so the pending read is cancelled; otherwise
  // the next value() would overwrite it.
  if (unread(size_t(index))) unread_[size_t(index)] = false;
  values_[size_t(index)] = std::move(value);
  if (context_) context_->noteChange(shared_from_this());
}

const StoreValue& ManagedObject::value(const std::string& attribute) const {
  return value(entity_ ? entity_->indexOf(attribute) : -1);
}

void ManagedObject::setValue(const std::string& attribute, StoreValue value) {
  setValue(entity_ ? entity_->indexOf(attribute) : -1, std::move(value));
}

ObjectStore::ObjectStore(EntityDescription entity, std::optional<std::filesystem::path> file)
    : entity_(std::make_shared<const EntityDescription>(std::move(entity))), file_(std::move(file)) {}

// The order matters: flush() needs the prepared statements, and SQLite refuses to close a
// connection that still has unfinalized ones. Finalizing a null statement does nothing, so a store
// whose open() stopped halfway, or one in memory, can pass through here too.
ObjectStore::~ObjectStore() {
  flush();  // what lazy deletions still owe the file
  for (auto* stmt : {begin_, commit_, rollback_, insert_, update_, delete_}) sqlite3_finalize(stmt);
  if (db_) sqlite3_close(db_);
}

std::shared_ptr<ObjectStore> ObjectStore::openSQLite(const std::filesystem::path& file, EntityDescription entity) {
  // Plain new, since make_shared cannot reach the private constructor. When open() fails, the
  // destructor releases whatever was already opened.
  auto store = std::shared_ptr<ObjectStore>(new ObjectStore(std::move(entity), file));
  return store->open() ? store : nullptr;
}

std::shared_ptr<ObjectStore> ObjectStore::openInMemory(EntityDescription entity) {
  // Nothing to write through to: the copy in memory is the store.
  return std::shared_ptr<ObjectStore>(new ObjectStore(std::move(entity), std::nullopt));
}

// Gives nullptr when the SQL does not compile. The persistent flag tells SQLite that the statement
// will be kept and reused for long.
sqlite3_stmt* ObjectStore::statement(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return stmt;
}

// For statements that return no rows: a row counts as failure, as does a null statement. Reset and
// clearing happen on failure as well, so the statement is ready for its next use and holds no
// pointers to the caller's values.
bool ObjectStore::execute(sqlite3_stmt* stmt) {
  if (!stmt) return false;
  bool done = sqlite3_step(stmt) == SQLITE_DONE;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return done;
}

bool ObjectStore::open() {
  const std::string path = file_->string();
  // The flows hold message payloads: the file is the user's alone, and SQLite gives its -wal
  // and -shm files the mode of the database file.
  if (file_->has_parent_path()) makePrivateDirectories(file_->parent_path());
  // Creating the file here, before SQLite does, fixes its mode from the start. The mode given to
  // open() applies only to a new file, hence the fchmod for one that already exists. O_NOFOLLOW
  // makes the call fail when the last path component is a symbolic link.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  ::close(fd);
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    return false;
  // A locked database is retried for up to 5000 ms before a call fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  // WAL with NORMAL sync: a committed save survives the process being killed (a power loss may
  // take the last ones). One process owns the file while it runs: with the lock held for good,
  // a transaction takes no file locks of its own.
  sqlite3_exec(db_, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr,
               nullptr, nullptr);
  const auto& attrs = entity_->attributes;
  const std::string table = sqlName(entity_->name);
  // The attribute columns carry no type, so SQLite keeps each value in the form it was bound in,
  // which column() relies on. AUTOINCREMENT never hands out the id of a deleted row again, so an
  // id held in a registry cannot come to mean another record.
  std::string sql = "CREATE TABLE IF NOT EXISTS " + table + " (id INTEGER PRIMARY KEY AUTOINCREMENT";
  for (auto& [name, type] : attrs) sql += ", " + sqlName(name);
  sql += ")";
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  // Columns added to the entity since the file was made (a light migration).
  for (auto& [name, type] : attrs) {
    // Rows written before the column was added hold NULL in it and read as absent.
    std::string add = "ALTER TABLE " + table + " ADD COLUMN " + sqlName(name);
    sqlite3_exec(db_, add.c_str(), nullptr, nullptr, nullptr);  // fails harmlessly when present
  }
  sqlite3_exec(db_, "ANALYZE", nullptr, nullptr, nullptr);

  // The texts grow side by side in attribute order. For a table t with attributes a and b they
  // become INSERT INTO "t" ("a", "b") VALUES (?, ?) and UPDATE "t" SET "a" = ?, "b" = ? WHERE id =
  // ?, so in the update the id is parameter 3, one past the attributes.
  std::string insert = "INSERT INTO " + table + " (", marks, update = "UPDATE " + table + " SET ", select = "SELECT id";
  for (size_t i = 0; i < attrs.size(); ++i) {
    const std::string name = sqlName(attrs[i].first);
    if (i > 0) {
      insert.append(", ");
      marks.append(", ");
      update.append(", ");
    }
    insert.append(name);
    marks.append("?");
    update.append(name).append(" = ?");
    select.append(", ").append(name);
  }
  // IMMEDIATE takes the write lock at the start, so a conflict shows up here and not halfway
  // through the changes.
  begin_ = statement("BEGIN IMMEDIATE");
  commit_ = statement("COMMIT");
  rollback_ = statement("ROLLBACK");
  insert_ = statement(insert + ") VALUES (" + marks + ")");
  update_ = statement(update + " WHERE id = ?");
  delete_ = statement("DELETE FROM " + table + " WHERE id = ?");
  if (!begin_ || !commit_ || !rollback_ || !insert_ || !update_ || !delete_) return false;

  // The whole table, once: from here on the copy in memory answers every read.
  sqlite3_stmt* all = statement(select + " FROM " + table);
  if (!all) return false;
  while (sqlite3_step(all) == SQLITE_ROW) {
    Row row(attrs.size());
    // Result column 0 is the id, so attribute c is in column c + 1.
    for (size_t c = 0; c < attrs.size(); ++c) row[c] = column(all, int(c + 1));
    rows_.emplace(sqlite3_column_int64(all, 0), std::move(row));
  }
  sqlite3_finalize(all);
  return true;
}

// The working set holds a shared pointer to the store, so a store used on a thread stays alive at
// least until that thread's map is destroyed. Needs a store owned by a shared_ptr.
std::shared_ptr<ObjectContext> ObjectStore::threadContext() {
  thread_local std::map<const ObjectStore*, std::shared_ptr<ObjectContext>> contexts;
  auto& slot = contexts[this];
  if (!slot || slot->store_.get() != this) slot = std::make_shared<ObjectContext>(shared_from_this());
  return slot;
}

uint64_t ObjectStore::fileSize() const {
  if (!file_) return 0;
  uint64_t total = 0;
  // The empty suffix is the database file itself. A file that does not exist gives an error code
  // and adds nothing.
  for (const char* suffix : {"", "-wal", "-journal"}) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file_->string() + suffix, ec);
    if (!ec) total += size;
  }
  return total;
}

bool ObjectStore::hasLazyDeletions() const {
  std::lock_guard lock(mutex_);
  return !lazyDeletions_.empty();
}

// The caller must hold the mutex and have begun a transaction. The list is left as it is, because
// a rollback would still need it; callers clear it only after the commit. An id with no row in the
// file deletes nothing and still succeeds.
bool ObjectStore::writeLazyDeletions() {
  for (int64_t id : lazyDeletions_) {
    sqlite3_bind_int64(delete_, 1, id);
    if (!execute(delete_)) return false;
  }
  return true;
}

bool ObjectStore::flush() {
  std::lock_guard lock(mutex_);
  if (lazyDeletions_.empty()) return true;
  // Without a database there is no file to bring up to date.
  if (!db_) {
    lazyDeletions_.clear();
    return true;
  }
  if (!execute(begin_)) return false;
  if (!writeLazyDeletions() || !execute(commit_)) {
    // After a rollback the ids stay queued, so a later flush() or save() tries them again.
    execute(rollback_);
    return false;
  }
  lazyDeletions_.clear();
  return true;
}

std::shared_ptr<ManagedObject> ObjectContext::insertObject() {
  auto object = std::make_shared<ManagedObject>();
  // Temporary ids run -1, -2, -3 and so on, while saved ids are positive, so the sign tells the
  // two apart and they cannot collide in the registry.
  object->id_ = nextTemporaryId_--;
  object->context_ = this;
  object->entity_ = store_->entity_;
  object->values_.resize(store_->entity_->attributes.size());
  registry_[object->id_] = object;
  inserted_.insert(object);
  return object;
}

void ObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
  if (!object || object->context_ != this) return;
  // A record never saved has nothing to remove from the store, so it is simply dropped from the
  // working set.
  if (inserted_.erase(object)) {
    registry_.erase(object->id_);
    return;
  }
  // The sets must not overlap: a pending update is pointless for a row about to go. An ordinary
  // deletion also overrides an earlier lazy one, so it is written with the next save.
  updated_.erase(object);
  lazilyDeleted_.erase(object);
  deleted_.insert(object);
}

void ObjectContext::deleteObjectLazily(const std::shared_ptr<ManagedObject>& object) {
  if (!object || object->context_ != this) return;
  deleteObject(object);
  // An object that was only inserted is not in deleted_ after the call above and must not be
  // added. This keeps lazilyDeleted_ a subset of deleted_, which save() relies on when it compares
  // their sizes.
  if (deleted_.count(object)) lazilyDeleted_.insert(object);
}

void ObjectContext::noteChange(const std::shared_ptr<ManagedObject>& object) {
  // An unsaved insert needs no note, as save() writes its current values anyway.
  if (object->id_ > 0 && !deleted_.count(object)) updated_.insert(object);
}

// Keeps one object per record in a working set: while somebody holds the object, it is returned as
// it stands, unsaved changes included. The registry only has weak pointers, so a released object
// is made anew from the row. The caller must hold the store's mutex.
std::shared_ptr<ManagedObject> ObjectContext::objectForRow(int64_t id, const ObjectStore::Row& values,
                                                           const std::vector<bool>& leaveInStore) {
  auto it = registry_.find(id);
  if (it != registry_.end())
    if (auto existing = it->second.lock()) return existing;
  auto object = std::make_shared<ManagedObject>();
  object->id_ = id;
  object->context_ = this;
  object->entity_ = store_->entity_;
  if (leaveInStore.empty()) {
    object->values_ = values;
  } else {
    object->values_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i)
      if (!(i < leaveInStore.size() && leaveInStore[i])) object->values_[i] = values[i];
    // The flagged attributes hold no value yet; value() reads them when asked.
    object->unread_ = leaveInStore;
  }
  registry_[id] = object;
  return object;
}

std::vector<std::pair<int, const StoreValue*>> ObjectContext::resolve(const Match& equalTo) const {
  std::vector<std::pair<int, const StoreValue*>> match;
  match.reserve(equalTo.size());
  // An unknown name gives index -1. The result points into equalTo, which must outlive it.
  for (auto& [name, value] : equalTo) match.emplace_back(store_->entity_->indexOf(name), &value);
  return match;
}

// Calls visit(id, values, object) for each record that matches, as this working set holds it:
// a saved record through its object here when there is one (with its unsaved changes), else as
// saved; then the unsaved inserts. The store's lock is held throughout. Read an attribute of a
// visited object through value(): it may still be in the store.
template <typename Visit>
void ObjectContext::visitMatches(const std::vector<std::pair<int, const StoreValue*>>& match, Visit visit) {
  auto matches = [&](const ObjectStore::Row& values, const ManagedObject* live) {
    for (auto& [index, value] : match) {
      // An unknown attribute counts as absent, so it matches only when an absent value is asked
      // for. A live object is asked through value(), because the attribute may not have been read
      // yet.
      const StoreValue& held = index < 0 ? kAbsent : live ? live->value(index) : values[size_t(index)];
      if (!sameValue(held, *value)) return false;
    }
    return true;
  };
  for (auto& [id, row] : store_->rows_) {
    std::shared_ptr<ManagedObject> live;
    if (auto it = registry_.find(id); it != registry_.end()) live = it->second.lock();
    // Deleted here but not yet saved: the row is still shared, but this working set no longer
    // shows it.
    if (live && deleted_.count(live)) continue;
    const ObjectStore::Row& values = live ? live->values_ : row;
    if (matches(values, live.get())) visit(id, values, live);
  }
  // Unsaved inserts are not among the shared rows, so no record is visited twice.
  for (auto& object : inserted_)
    if (matches(object->values_, object.get())) visit(object->id_, object->values_, object);
}

std::vector<std::shared_ptr<ManagedObject>> ObjectContext::fetch(const Match& equalTo,
                                                                 const std::optional<std::string>& sortBy,
                                                                 const std::vector<std::string>& leaveInStore) {
  std::vector<std::shared_ptr<ManagedObject>> result;
  auto match = resolve(equalTo);
  std::vector<bool> left;
  for (auto& name : leaveInStore) {
    const int index = store_->entity_->indexOf(name);
    if (index < 0) continue;
    // The flags get their full size with the first known name. With none they stay empty, and
    // objectForRow() copies the whole row.
    left.resize(store_->entity_->attributes.size());
    left[size_t(index)] = true;
  }
  {
    std::lock_guard lock(store_->mutex_);
    visitMatches(match, [&](int64_t id, const ObjectStore::Row& values, const std::shared_ptr<ManagedObject>& live) {
      result.push_back(live ? live : objectForRow(id, values, left));
    });
  }
  // Before sorting, saved records stand in ascending id order with unsaved inserts after them. The
  // stable sort keeps that order among equal values, and an unknown sortBy leaves it untouched,
  // since all values then compare as absent.
  if (sortBy) {
    int index = store_->entity_->indexOf(*sortBy);
    std::stable_sort(result.begin(), result.end(),
                     [&](auto& a, auto& b) { return lessValue(a->value(index), b->value(index)); });
  }
  return result;
}

size_t ObjectContext::count(const Match& equalTo, const std::optional<std::string>& notZero) {
  auto match = resolve(equalTo);
  int zeroIndex = notZero ? store_->entity_->indexOf(*notZero) : -1;
  size_t n = 0;
  std::lock_guard lock(store_->mutex_);
  visitMatches(match, [&](int64_t, const ObjectStore::Row& values, const std::shared_ptr<ManagedObject>& live) {
    if (zeroIndex >= 0) {
      const StoreValue& v = live ? live->value(zeroIndex) : values[size_t(zeroIndex)];
      auto i = std::get_if<int64_t>(&v);
      auto d = std::get_if<double>(&v);
      // Absent counts as zero: of the values 0, 0.0, absent, 2 and "a", the last two are counted.
      // An unknown notZero attribute filters nothing.
      if ((i && *i == 0) || (d && *d == 0) || std::holds_alternative<std::monostate>(v)) return;
    }
    ++n;
  });
  return n;
}

// Works in two stages: first the file, in one transaction, then the shared rows and the objects.
// Nothing in memory changes until the commit has succeeded, so a refused save can be repeated with
// the same changes.
bool ObjectContext::save() {
  if (!hasChanges()) return true;
  static thread_local int saves = 0;
  std::lock_guard lock(store_->mutex_);
  ObjectStore& store = *store_;
  std::vector<std::pair<std::shared_ptr<ManagedObject>, int64_t>> newIds;
  // False when only lazy deletions are pending. With 3 deletions, all lazy, no transaction is
  // opened; with 3 of which 2 are lazy, all 3 are written now.
  const bool writes = !inserted_.empty() || !updated_.empty() || deleted_.size() > lazilyDeleted_.size();
  if (store.db_ && writes) {
    // One transaction: the deletions that waited for it, then this working set's changes.
    bool ok = store.execute(store.begin_) && store.writeLazyDeletions();
    const size_t attributes = store.entity_->attributes.size();
    for (auto& object : inserted_) {
      if (!ok) break;
      for (size_t i = 0; i < attributes; ++i) bind(store.insert_, int(i + 1), object->values_[i]);
      if (!(ok = store.execute(store.insert_))) break;
      // The row id has to be taken before the next insert replaces it. It is kept aside and given
      // to the object only after the commit.
      newIds.emplace_back(object, sqlite3_last_insert_rowid(store.db_));
    }
    for (auto& object : updated_) {
      if (!ok) break;
      // An attribute never read here is unchanged: it is written back as the store holds it.
      auto saved = store.rows_.find(object->id_);
      for (size_t i = 0; i < attributes; ++i) {
        const StoreValue& value = !object->unread(i)           ? object->values_[i]
                                  : saved != store.rows_.end() ? saved->second[i]
                                                               : kAbsent;
        // The chosen value is bound without a copy; object, shared row and the static absent value
        // all outlive the execute() below.
        bind(store.update_, int(i + 1), value);
      }
      sqlite3_bind_int64(store.update_, int(attributes + 1), object->id_);
      ok = store.execute(store.update_);
    }
    for (auto& object : deleted_) {
      if (!ok) break;
      sqlite3_bind_int64(store.delete_, 1, object->id_);
      ok = store.execute(store.delete_);
    }
    // The commit is tried only when every step before it succeeded.
    if (!ok || !store.execute(store.commit_)) {
      store.execute(store.rollback_);
      return false;
    }
    // These went out at the start of the transaction just committed.
    store.lazyDeletions_.clear();
  } else if (!store.db_) {
    // Ids in memory start at 1, keeping the rule that saved ids are positive.
    for (auto& object : inserted_) newIds.emplace_back(object, ++store.lastMemoryId_);
  }
  // The shared copy follows: every working set sees the changes from here on.
  for (auto& [object, id] : newIds) {
    // The object moves from its temporary id to its row id, so later fetches find this same
    // object.
    registry_.erase(object->id_);
    object->id_ = id;
    registry_[id] = object;
    store.rows_[id] = object->values_;
  }
  for (auto& object : updated_) {
    auto& row = store.rows_[object->id_];
    row.resize(object->values_.size());
    // An unread attribute holds no value in the object; copying it would wipe the one in the
    // shared row.
    for (size_t i = 0; i < row.size(); ++i)
      if (!object->unread(i)) row[i] = object->values_[i];
  }
  for (auto& object : deleted_) {
    store.rows_.erase(object->id_);
    if (store.db_ && !writes) store.lazyDeletions_.push_back(object->id_);  // written with the next transaction
    registry_.erase(object->id_);
    // Cuts the object off from the working set: later setValue() calls change only the object, and
    // an attribute not yet read stays absent.
    object->context_ = nullptr;
  }
  inserted_.clear();
  updated_.clear();
  deleted_.clear();
  lazilyDeleted_.clear();
  // The counter is per thread and shared by its working sets, so every 64th save on the thread
  // sweeps the registry of the one being saved. Only entries whose object is gone are removed.
  if (++saves % kSavesBetweenSweeps == 0) {
    for (auto it = registry_.begin(); it != registry_.end();)
      it = it->second.expired() ? registry_.erase(it) : std::next(it);
  }
  return true;
}

}  // namespace platform
