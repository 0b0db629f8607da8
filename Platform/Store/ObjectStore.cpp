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
const StoreValue kAbsent;

std::string sqlName(const std::string& name) {
  // Names come from the entity description built in code, never from outside input.
  return "\"" + name + "\"";
}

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
          sqlite3_bind_text(stmt, index, v.data(), int(v.size()), SQLITE_TRANSIENT);
        else
          sqlite3_bind_blob(stmt, index, v.data(), int(v.size()), SQLITE_TRANSIENT);
      },
      value);
}

StoreValue column(sqlite3_stmt* stmt, int index) {
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_INTEGER: return int64_t(sqlite3_column_int64(stmt, index));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, index);
    case SQLITE_TEXT: {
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

bool sameValue(const StoreValue& a, const StoreValue& b) {
  if (a.index() == b.index()) return a == b;
  auto ai = std::get_if<int64_t>(&a);
  auto bd = std::get_if<double>(&b);
  if (ai && bd) return double(*ai) == *bd;
  auto ad = std::get_if<double>(&a);
  auto bi = std::get_if<int64_t>(&b);
  return ad && bi && *ad == double(*bi);
}
}  // namespace

const StoreValue& ManagedObject::value(const std::string& attribute) const {
  auto it = values_.find(attribute);
  return it == values_.end() ? kAbsent : it->second;
}

void ManagedObject::setValue(const std::string& attribute, StoreValue value) {
  values_[attribute] = std::move(value);
  if (context_) context_->noteChange(shared_from_this());
}

ObjectStore::ObjectStore(EntityDescription entity, std::optional<std::filesystem::path> file)
    : entity_(std::move(entity)), file_(std::move(file)) {}

ObjectStore::~ObjectStore() {
  if (db_) sqlite3_close(db_);
}

std::shared_ptr<ObjectStore> ObjectStore::openSQLite(const std::filesystem::path& file, EntityDescription entity) {
  auto store = std::shared_ptr<ObjectStore>(new ObjectStore(std::move(entity), file));
  return store->open() ? store : nullptr;
}

std::shared_ptr<ObjectStore> ObjectStore::openInMemory(EntityDescription entity) {
  auto store = std::shared_ptr<ObjectStore>(new ObjectStore(std::move(entity), std::nullopt));
  return store->open() ? store : nullptr;
}

bool ObjectStore::open() {
  std::string path = file_ ? file_->string() : ":memory:";
  if (file_) {
    // The flows hold message payloads: the file is the user's alone, and SQLite gives its -wal
    // and -shm files the mode of the database file.
    if (file_->has_parent_path()) makePrivateDirectories(file_->parent_path());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    return false;
  sqlite3_busy_timeout(db_, 5000);
  if (file_) {
    // WAL with NORMAL sync: a committed save survives the process being killed.
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  }
  std::string sql = "CREATE TABLE IF NOT EXISTS " + sqlName(entity_.name) + " (id INTEGER PRIMARY KEY AUTOINCREMENT";
  for (auto& [name, type] : entity_.attributes) sql += ", " + sqlName(name);
  sql += ")";
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  // Columns added to the entity since the file was made (a light migration).
  for (auto& [name, type] : entity_.attributes) {
    std::string add = "ALTER TABLE " + sqlName(entity_.name) + " ADD COLUMN " + sqlName(name);
    sqlite3_exec(db_, add.c_str(), nullptr, nullptr, nullptr);  // fails harmlessly when present
  }
  sqlite3_exec(db_, "ANALYZE", nullptr, nullptr, nullptr);
  return true;
}

std::shared_ptr<ObjectContext> ObjectStore::threadContext() {
  thread_local std::map<const ObjectStore*, std::shared_ptr<ObjectContext>> contexts;
  auto& slot = contexts[this];
  if (!slot || slot->store_.get() != this) slot = std::make_shared<ObjectContext>(shared_from_this());
  return slot;
}

uint64_t ObjectStore::fileSize() const {
  if (!file_) return 0;
  uint64_t total = 0;
  for (const char* suffix : {"", "-wal", "-journal"}) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file_->string() + suffix, ec);
    if (!ec) total += size;
  }
  return total;
}

std::shared_ptr<ManagedObject> ObjectContext::insertObject() {
  auto object = std::make_shared<ManagedObject>();
  object->id_ = nextTemporaryId_--;
  object->context_ = this;
  registry_[object->id_] = object;
  inserted_.insert(object);
  return object;
}

void ObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
  if (!object || object->context_ != this) return;
  if (inserted_.erase(object)) {
    registry_.erase(object->id_);
    return;
  }
  updated_.erase(object);
  deleted_.insert(object);
}

void ObjectContext::noteChange(const std::shared_ptr<ManagedObject>& object) {
  if (object->id_ > 0 && !deleted_.count(object)) updated_.insert(object);
}

std::shared_ptr<ManagedObject> ObjectContext::objectForRow(int64_t id, std::map<std::string, StoreValue> values) {
  auto it = registry_.find(id);
  if (it != registry_.end())
    if (auto existing = it->second.lock()) return existing;
  auto object = std::make_shared<ManagedObject>();
  object->id_ = id;
  object->context_ = this;
  object->values_ = std::move(values);
  registry_[id] = object;
  return object;
}

std::vector<std::shared_ptr<ManagedObject>> ObjectContext::fetch(
    const std::vector<std::pair<std::string, StoreValue>>& equalTo, const std::optional<std::string>& sortBy) {
  std::vector<std::shared_ptr<ManagedObject>> result;
  std::set<ManagedObject*> seen;
  {
    std::lock_guard lock(store_->mutex_);
    const auto& attrs = store_->entity_.attributes;
    std::string sql = "SELECT id";
    for (auto& [name, type] : attrs) sql += ", " + sqlName(name);
    sql += " FROM " + sqlName(store_->entity_.name);
    for (size_t i = 0; i < equalTo.size(); ++i) sql += (i ? " AND " : " WHERE ") + sqlName(equalTo[i].first) + " IS ?";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(store_->db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      for (size_t i = 0; i < equalTo.size(); ++i) bind(stmt, int(i + 1), equalTo[i].second);
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::map<std::string, StoreValue> values;
        for (size_t c = 0; c < attrs.size(); ++c) values[attrs[c].first] = column(stmt, int(c + 1));
        auto object = objectForRow(sqlite3_column_int64(stmt, 0), std::move(values));
        if (!deleted_.count(object) && seen.insert(object.get()).second) result.push_back(object);
      }
    }
    sqlite3_finalize(stmt);
  }
  for (auto* set : {&inserted_, &updated_})
    for (auto& object : *set)
      if (seen.insert(object.get()).second) result.push_back(object);
  // Unsaved changes decide: filter again on the values as this working set holds them.
  result.erase(std::remove_if(result.begin(), result.end(),
                              [&](auto& object) {
                                for (auto& [name, value] : equalTo)
                                  if (!sameValue(object->value(name), value)) return true;
                                return false;
                              }),
               result.end());
  if (sortBy)
    std::stable_sort(result.begin(), result.end(),
                     [&](auto& a, auto& b) { return lessValue(a->value(*sortBy), b->value(*sortBy)); });
  return result;
}

bool ObjectContext::save() {
  if (!hasChanges()) return true;
  std::lock_guard lock(store_->mutex_);
  sqlite3* db = store_->db_;
  const auto& attrs = store_->entity_.attributes;
  const std::string table = sqlName(store_->entity_.name);
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  bool ok = true;
  std::vector<std::pair<std::shared_ptr<ManagedObject>, int64_t>> newIds;

  auto run = [&](const std::string& sql, const std::shared_ptr<ManagedObject>& object, bool withValues, bool withId) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
    int index = 1;
    if (withValues)
      for (auto& [name, type] : attrs) bind(stmt, index++, object->value(name));
    if (withId) sqlite3_bind_int64(stmt, index, object->id_);
    bool done = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return done;
  };

  std::string insert = "INSERT INTO " + table + " (";
  std::string marks;
  std::string update = "UPDATE " + table + " SET ";
  for (size_t i = 0; i < attrs.size(); ++i) {
    insert += (i ? ", " : "") + sqlName(attrs[i].first);
    marks += i ? ", ?" : "?";
    update += (i ? ", " : "") + sqlName(attrs[i].first) + " = ?";
  }
  insert += ") VALUES (" + marks + ")";
  update += " WHERE id = ?";
  const std::string remove = "DELETE FROM " + table + " WHERE id = ?";

  for (auto& object : inserted_) {
    if (!(ok = run(insert, object, true, false))) break;
    newIds.emplace_back(object, sqlite3_last_insert_rowid(db));
  }
  for (auto& object : updated_)
    if (ok) ok = run(update, object, true, true);
  for (auto& object : deleted_)
    if (ok) ok = run(remove, object, false, true);
  if (!ok || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  for (auto& [object, id] : newIds) {
    registry_.erase(object->id_);
    object->id_ = id;
    registry_[id] = object;
  }
  for (auto& object : deleted_) {
    registry_.erase(object->id_);
    object->context_ = nullptr;
  }
  inserted_.clear();
  updated_.clear();
  deleted_.clear();
  // Forget records nobody holds any more.
  for (auto it = registry_.begin(); it != registry_.end();)
    it = it->second.expired() ? registry_.erase(it) : std::next(it);
  return true;
}

}  // namespace platform
