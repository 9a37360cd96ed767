#pragma once

// The engine's errors for the situations a user meets: each starts with a line in plain Dutch
// (what happened, what to do), followed by the technical text for support.

#include "platform/errors/Errors.h"

#include <string>

namespace platform::db::detail {

// Why an alias line could not be used, for aliasNotConfigured.
enum class AliasProblem { NoLine, NoFile, NoFileLocation, BadLine, Password, BadServerAddress };

EDatabaseError aliasNotConfigured(const std::string& alias, const std::string& aliasFile,
                                  AliasProblem problem, const std::string& detail);
EDatabaseError folderMissing(const std::string& alias, const std::string& folder, bool isFile,
                             const std::string& detail);
EDatabaseError fileMissing(const std::string& alias, const std::string& folder,
                           const std::string& detail);

enum class FileProblem { Empty, Damaged, Folder };
EDatabaseError notADatabase(const std::string& file, FileProblem problem,
                            const std::string& detail);
// folder empty: the file itself is read-only; otherwise the folder is.
EDatabaseError readOnly(const std::string& file, const std::string& folder,
                        const std::string& detail);
EDatabaseError diskFull(const std::string& file, const std::string& detail);
EDatabaseError busy(const std::string& file, const std::string& detail);

// A database server's database, named for the user: "vesk2013 op server dbhost".
std::string serverDatabase(const std::string& database, const std::string& server);
EDatabaseError serverUnreachable(const std::string& alias, const std::string& server,
                                 const std::string& detail);
// The connection broke while the program was using it.
EDatabaseError connectionLost(const std::string& alias, const std::string& server,
                              const std::string& detail);
EDatabaseError loginRefused(const std::string& alias, const std::string& server,
                            const std::string& user, const std::string& detail);
EDatabaseError databaseMissing(const std::string& alias, const std::string& server,
                               const std::string& database, const std::string& detail);
// A service=NAME alias whose service libpq's service files do not define.
EDatabaseError serviceMissing(const std::string& alias, const std::string& service,
                              const std::string& detail);
// The server does not let this user write (a read-only role or a standby server).
EDatabaseError serverReadOnly(const std::string& database, const std::string& detail);

enum class ConflictKind { EditChanged, EditDeleted, DeleteChanged };
EDatabaseError conflict(ConflictKind kind, const std::string& detail);

// A database that does not have the tables, fields or indexes this version expects (or has a
// field declared otherwise, a text of another width): the database belongs to another version.
EDatabaseError tableMissing(const std::string& table, const std::string& detail);
EDatabaseError fieldMissing(const std::string& table, const std::string& field,
                            const std::string& detail);
EDatabaseError fieldOfOtherType(const std::string& table, const std::string& field,
                                const std::string& declared, const std::string& expected,
                                const std::string& detail);
EDatabaseError indexMissing(const std::string& table, const std::string& index,
                            const std::string& detail);

EDatabaseError amountOutOfRange(const std::string& field, const std::string& value,
                                const std::string& limit, const std::string& detail);
EDatabaseError numberOutOfRange(const std::string& field, const std::string& value,
                                const std::string& detail);
// Text that a number field cannot take ("5-" for WONING); integer true for a whole-number field,
// false for an amount. A whole number beyond the field's range is numberTooLargeForField.
EFieldConversionError notANumber(const std::string& field, const std::string& text, bool integer,
                                 const std::string& detail);
EFieldConversionError numberTooLargeForField(const std::string& field, const std::string& text,
                                             const std::string& detail);
EDatabaseError textTooLong(const std::string& field, std::size_t length, int width,
                           const std::string& detail);

} // namespace platform::db::detail
