#pragma once
// A small object-graph store on SQLite (or in memory): one table per entity, records read and
// changed through a working set per thread, which writes its changes to the store on save().
// Working sets of different threads meet only in the store: a record saved on one thread is
// seen by another thread's next fetch.
//
// The store keeps a copy of its table in memory, written through to SQLite by each save: reads
// never touch the file. A save is one transaction with statements prepared once. Deletions
// marked lazy leave the working set and the shared copy at the save like any other, but reach
// the file with the next transaction that writes anything, or at flush(): a crash in between
// brings such records back, so use them only where a record coming back is harmless.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/Bytes.h"

#include "platform/Export.h"

KZ_API_BEGIN

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// Absent, integer (booleans too), real (dates), text, bytes.
using StoreValue = std::variant<std::monostate, int64_t, double, std::string, Bytes>;

struct EntityDescription {
  enum class Type { String, Boolean, Integer16, Integer32, Binary, Date };
  std::string name;
  std::vector<std::pair<std::string, Type>> attributes;
  // The position of an attribute, or -1.
  int indexOf(const std::string& attribute) const;
};

class ObjectContext;

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
 public:
  const StoreValue& value(const std::string& attribute) const;
  void setValue(const std::string& attribute, StoreValue value);
  // By the attribute's position in the entity (see EntityDescription::indexOf).
  const StoreValue& value(int index) const;
  void setValue(int index, StoreValue value);
  int64_t objectId() const { return id_; }
  ObjectContext* context() const { return context_; }

 private:
  friend class ObjectContext;
  int64_t id_ = 0;  // row id once saved; negative while only inserted
  ObjectContext* context_ = nullptr;
  std::shared_ptr<const EntityDescription> entity_;
  std::vector<StoreValue> values_;
};

class ObjectStore : public std::enable_shared_from_this<ObjectStore> {
 public:
  // nullptr when the file cannot be opened or its table made.
  static std::shared_ptr<ObjectStore> openSQLite(const std::filesystem::path& file, EntityDescription entity);
  static std::shared_ptr<ObjectStore> openInMemory(EntityDescription entity);
  ~ObjectStore();

  const EntityDescription& entity() const { return *entity_; }
  const std::optional<std::filesystem::path>& file() const { return file_; }
  // The calling thread's working set on this store, made on first use and kept for the thread.
  std::shared_ptr<ObjectContext> threadContext();
  // Size of the database with its journal files, in bytes; 0 in memory.
  uint64_t fileSize() const;
  // Writes the lazy deletions that wait for the next transaction. False when the store refuses.
  bool flush();
  bool hasLazyDeletions() const;

 private:
  friend class ObjectContext;
  using Row = std::vector<StoreValue>;
  ObjectStore(EntityDescription entity, std::optional<std::filesystem::path> file);
  bool open();
  sqlite3_stmt* statement(const std::string& sql);
  bool execute(sqlite3_stmt* statement);
  bool writeLazyDeletions();

  std::shared_ptr<const EntityDescription> entity_;
  std::optional<std::filesystem::path> file_;
  sqlite3* db_ = nullptr;
  mutable std::recursive_mutex mutex_;
  std::map<int64_t, Row> rows_;         // the table as saved
  std::vector<int64_t> lazyDeletions_;  // gone from rows_, still in the file
  int64_t lastMemoryId_ = 0;            // row ids of a store without a file
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
};

class ObjectContext {
 public:
  using Match = std::vector<std::pair<std::string, StoreValue>>;

  explicit ObjectContext(std::shared_ptr<ObjectStore> store) : store_(std::move(store)) {}
  std::shared_ptr<ManagedObject> insertObject();
  void deleteObject(const std::shared_ptr<ManagedObject>& object);
  // A deletion that may reach the file after the save (see the store's notes).
  void deleteObjectLazily(const std::shared_ptr<ManagedObject>& object);
  // Records whose attributes equal the given values (the working set's own unsaved inserts,
  // changes and deletions included), sorted ascending by sortBy when given.
  std::vector<std::shared_ptr<ManagedObject>> fetch(const Match& equalTo,
                                                    const std::optional<std::string>& sortBy = std::nullopt);
  // How many records fetch() would give, also leaving out those whose attribute notZero is 0
  // (when given), without making an object for each.
  size_t count(const Match& equalTo, const std::optional<std::string>& notZero = std::nullopt);
  bool hasChanges() const { return !inserted_.empty() || !updated_.empty() || !deleted_.empty(); }
  // Writes every change in one transaction; false (changes kept) when the store refuses.
  bool save();

 private:
  friend class ManagedObject;
  friend class ObjectStore;
  void noteChange(const std::shared_ptr<ManagedObject>& object);
  std::shared_ptr<ManagedObject> objectForRow(int64_t id, const ObjectStore::Row& values);
  template <typename Visit>
  void visitMatches(const std::vector<std::pair<int, const StoreValue*>>& match, Visit visit);
  std::vector<std::pair<int, const StoreValue*>> resolve(const Match& equalTo) const;

  std::shared_ptr<ObjectStore> store_;
  int64_t nextTemporaryId_ = -1;
  std::map<int64_t, std::weak_ptr<ManagedObject>> registry_;
  std::set<std::shared_ptr<ManagedObject>> inserted_, updated_, deleted_;
  std::set<std::shared_ptr<ManagedObject>> lazilyDeleted_;  // a subset of deleted_
};

}  // namespace platform

KZ_API_END
