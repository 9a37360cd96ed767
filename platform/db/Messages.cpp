/*
 * Builds the Dutch error texts for database failures, one function for each situation. The
 * functions return the error object instead of throwing it, so the throw stays with the caller.
 * Each error joins a kind for code to test, a text for the user and the caller's technical detail,
 * passed on as given. Some situations share a kind, so the kind alone does not always tell them
 * apart.
 */
#include "Messages.h"

namespace platform::db::detail {

namespace {

// Starts with a space because it is appended to a finished sentence. These constants are built
// during static initialization, so the functions using them must not run from another file's
// static initializers.
const std::string BackupAdvice = " Het programma laat het bestand zoals het is; zet een "
                                 "reservekopie terug of vraag de beheerder om hulp.";

// Shared by the errors about a table, field, field type or index that does not match; those also
// share the kind Other.
const std::string OtherVersionAdvice =
    " De database past niet bij deze versie van Vesk. Controleer of de database-alias naar de "
    "database van deze versie wijst, of vraag de beheerder om hulp.";

} // namespace

// The text depends on the problem, but the kind is the same for all. NoLine, NoFile and BadLine
// put aliasFile straight into the sentence, so it should not be empty for them.
EDatabaseError aliasNotConfigured(const std::string& alias, const std::string& aliasFile,
                                  AliasProblem problem, const std::string& detail) {
    // Contains the real alias, so the user can copy the line and replace only the path.
    const std::string example = " Een regel ziet er zo uit: " + alias + "=\"/pad/naar/de/map\".";
    // An empty file name drops the whole phrase instead of leaving a gap in the sentence. Only the
    // two server address cases use it.
    const std::string where =
        aliasFile.empty() ? std::string() : " in het aliasbestand " + aliasFile;
    std::string text;
    // There is no default branch: a new AliasProblem value needs its own case, or the user gets an
    // empty text.
    switch (problem) {
    case AliasProblem::NoLine:
        text = "De database-alias " + alias + " is niet ingesteld: het aliasbestand " + aliasFile +
               " heeft er geen regel voor." + example;
        break;
    case AliasProblem::NoFile:
        text = "De database-alias " + alias + " is niet ingesteld: het aliasbestand " + aliasFile +
               " bestaat niet." + example;
        break;
    // With no file to name, the text points to the environment variable that sets its location.
    case AliasProblem::NoFileLocation:
        text = "De database-alias " + alias +
               " is niet ingesteld: er is geen aliasbestand (zet DADUDAZERU_ALIASES op het "
               "pad ervan)." +
               example;
        break;
    case AliasProblem::BadLine:
        // After C++ unescaping the user sees two backslashes for a backslash, and a backslash with
        // a quote for a quote.
        text = "De regel voor database-alias " + alias + " in het aliasbestand " + aliasFile +
               " is niet te lezen. Zet de map tussen aanhalingstekens, met \\\\ voor een "
               "backslash en \\\" voor een aanhalingsteken." +
               example;
        break;
    case AliasProblem::Password:
        // The address itself is left out of the text because it contains the password. The places
        // suggested instead are the ones the PostgreSQL client library reads.
        text = "Het serveradres van database-alias " + alias + where +
               " bevat een wachtwoord, en dat hoort daar niet. Haal het eruit en zet het in "
               "~/.pgpass (of in het bestand dat PGPASSFILE noemt) of in het servicebestand.";
        break;
    case AliasProblem::BadServerAddress:
        // Shows both accepted forms, a URL and a service name, and neither has the quotes that the
        // folder example uses.
        text = "Het serveradres van database-alias " + alias + where +
               " is niet te lezen. Een regel ziet er zo uit: " + alias +
               "=postgresql://server/database of " + alias + "=service=naam.";
        break;
    }
    return {DatabaseErrorKind::AliasNotConfigured, text, detail};
}

// isFile separates a path that exists but is no folder from one that does not exist. Kind and
// advice are the same for both.
EDatabaseError folderMissing(const std::string& alias, const std::string& folder, bool isFile,
                             const std::string& detail) {
    const std::string what =
        isFile
            ? "De map " + folder + " van database-alias " + alias + " is geen map maar een bestand."
            : "De map " + folder + " van database-alias " + alias + " bestaat niet.";
    return {DatabaseErrorKind::FolderMissing,
            what + " Controleer of de map bereikbaar is en of de alias in het aliasbestand naar "
                   "de juiste map wijst.",
            detail};
}

// For a folder that is there but holds no database. The file name is written out in the text, so
// it has to be changed here too if it ever changes.
EDatabaseError fileMissing(const std::string& alias, const std::string& folder,
                           const std::string& detail) {
    return {DatabaseErrorKind::FileMissing,
            "In de map " + folder + " van database-alias " + alias +
                " staat geen databasebestand vesk.sqlite. Controleer of de alias naar de juiste "
                "map wijst.",
            detail};
}

// An empty or damaged file gets the advice about a backup. A folder in the file's place gets
// advice about the alias, since restoring a backup would not help there.
EDatabaseError notADatabase(const std::string& file, FileProblem problem,
                            const std::string& detail) {
    std::string text;
    switch (problem) {
    case FileProblem::Empty:
        text = "Het databasebestand " + file + " is leeg." + BackupAdvice;
        break;
    case FileProblem::Damaged:
        text = "Het databasebestand " + file + " is beschadigd of is geen database." + BackupAdvice;
        break;
    case FileProblem::Folder:
        text = "Op de plaats van het databasebestand " + file +
               " staat een map. Controleer of de alias naar de juiste map wijst.";
        break;
    }
    return {DatabaseErrorKind::NotADatabase, text, detail};
}

// An empty folder argument means the file itself is read-only. The folder matters separately
// because SQLite creates its journal beside the database, so a writable file in a read-only folder
// still cannot be updated.
EDatabaseError readOnly(const std::string& file, const std::string& folder,
                        const std::string& detail) {
    const std::string cause =
        folder.empty() ? "het bestand is alleen-lezen" : "de map " + folder + " is alleen-lezen";
    return {DatabaseErrorKind::ReadOnly,
            "De database " + file + " kan niet worden bijgewerkt: " + cause +
                ". Er is niets opgeslagen; vraag de beheerder om schrijfrechten.",
            detail};
}

// The text promises that nothing was saved, so use it only when the failed write has left no
// changes behind.
EDatabaseError diskFull(const std::string& file, const std::string& detail) {
    return {DatabaseErrorKind::DiskFull,
            "De schijf met de database " + file +
                " is vol: er is niets opgeslagen. Maak ruimte vrij en probeer het opnieuw.",
            detail};
}

// The only advice is to try again shortly, which suits a lock that passes, not a lasting failure.
EDatabaseError busy(const std::string& file, const std::string& detail) {
    return {DatabaseErrorKind::Busy,
            "De database " + file +
                " is in gebruik door een andere gebruiker. Probeer het over enkele ogenblikken "
                "opnieuw.",
            detail};
}

// Gives a phrase rather than an error, such as "sales op server db1", worded to fit after "De
// database" in the texts of busy, diskFull or serverReadOnly.
std::string serverDatabase(const std::string& database, const std::string& server) {
    return database + " op server " + server;
}

// For a server that could not be reached; the advice therefore includes checking the alias.
// connectionLost covers a connection that had worked.
EDatabaseError serverUnreachable(const std::string& alias, const std::string& server,
                                 const std::string& detail) {
    return {DatabaseErrorKind::ServerUnreachable,
            "De databaseserver " + server + " van database-alias " + alias +
                " is niet bereikbaar. Controleer of de server draait, of het netwerk werkt en of "
                "de alias in het aliasbestand naar de juiste server wijst.",
            detail};
}

// Has the same kind as serverUnreachable, so code that tests the kind treats both alike. Only this
// text warns that unsaved work was not stored.
EDatabaseError connectionLost(const std::string& alias, const std::string& server,
                              const std::string& detail) {
    return {DatabaseErrorKind::ServerUnreachable,
            "De verbinding met databaseserver " + server + " van database-alias " + alias +
                " is verbroken; wat nog niet was opgeslagen, is niet opgeslagen. Probeer het "
                "opnieuw zodra de server weer bereikbaar is.",
            detail};
}

EDatabaseError loginRefused(const std::string& alias, const std::string& server,
                            const std::string& user, const std::string& detail) {
    // Without a known user name the phrase disappears, so the sentence does not end in a blank
    // name.
    const std::string who = user.empty() ? std::string() : " voor gebruiker " + user;
    return {DatabaseErrorKind::LoginRefused,
            "De databaseserver " + server + " van database-alias " + alias +
                " weigert de aanmelding" + who +
                ". Controleer de gebruikersnaam en het wachtwoord in ~/.pgpass of in het "
                "servicebestand, of vraag de beheerder om toegang.",
            detail};
}

// The server answered here, so the advice is about the database name and its creation, not about
// the network.
EDatabaseError databaseMissing(const std::string& alias, const std::string& server,
                               const std::string& database, const std::string& detail) {
    return {DatabaseErrorKind::DatabaseMissing,
            "Op databaseserver " + server + " bestaat geen database " + database +
                " (database-alias " + alias +
                "). Controleer of de alias de juiste database noemt, of laat de beheerder haar "
                "aanmaken.",
            detail};
}

// Uses the alias kind because the cure lies in configuration: add the service, or let the alias
// name the server directly. The text ends with a line for the latter, built from the real alias.
EDatabaseError serviceMissing(const std::string& alias, const std::string& service,
                              const std::string& detail) {
    return {DatabaseErrorKind::AliasNotConfigured,
            "Database-alias " + alias + " noemt de service " + service +
                ", maar die staat niet in het servicebestand (~/.pg_service.conf, of het bestand "
                "dat PGSERVICEFILE noemt). Voeg de service toe of laat de alias naar de server "
                "wijzen: " +
                alias + "=postgresql://server/database.",
            detail};
}

// Shares the ReadOnly kind with readOnly, but the cause is the user's rights on the server, not a
// file or folder.
EDatabaseError serverReadOnly(const std::string& database, const std::string& detail) {
    return {DatabaseErrorKind::ReadOnly,
            "De database " + database +
                " kan niet worden bijgewerkt: de server laat deze gebruiker niet schrijven. Er is "
                "niets opgeslagen; vraag de beheerder om schrijfrechten.",
            detail};
}

// The kind is Conflict in all three cases; only the text says whether an edit or a delete failed
// and what to do next. As there is no default branch, a new ConflictKind needs a case here.
EDatabaseError conflict(ConflictKind kind, const std::string& detail) {
    std::string text;
    switch (kind) {
    case ConflictKind::EditChanged:
        // The user must cancel first to see the new data, so the text names the key and says the
        // change has to be entered again.
        text = "Een andere gebruiker heeft dit record intussen gewijzigd; uw wijziging is niet "
               "opgeslagen. Annuleer haar (Esc) om de nieuwe gegevens te zien en voer haar "
               "opnieuw in.";
        break;
    case ConflictKind::EditDeleted:
        // The record is gone, so there is nothing to enter again and the text gives no advice.
        text = "Een andere gebruiker heeft dit record intussen verwijderd; uw wijziging is niet "
               "opgeslagen.";
        break;
    case ConflictKind::DeleteChanged:
        text = "Een andere gebruiker heeft dit record intussen gewijzigd; het is niet "
               "verwijderd. Bekijk de nieuwe gegevens en verwijder het zo nodig opnieuw.";
        break;
    }
    return {DatabaseErrorKind::Conflict, text, detail};
}

EDatabaseError tableMissing(const std::string& table, const std::string& detail) {
    return {DatabaseErrorKind::Other,
            "In de database ontbreekt de tabel " + table + "." + OtherVersionAdvice, detail};
}

EDatabaseError fieldMissing(const std::string& table, const std::string& field,
                            const std::string& detail) {
    return {DatabaseErrorKind::Other,
            "In tabel " + table + " van de database ontbreekt het veld " + field + "." +
                OtherVersionAdvice,
            detail};
}

// Both type names go into the sentence as given, so the caller should word declared and expected
// in the same style.
EDatabaseError fieldOfOtherType(const std::string& table, const std::string& field,
                                const std::string& declared, const std::string& expected,
                                const std::string& detail) {
    return {DatabaseErrorKind::Other,
            "Het veld " + field + " in tabel " + table + " van de database is van het type " +
                declared + "; deze versie van Vesk verwacht " + expected + "." + OtherVersionAdvice,
            detail};
}

EDatabaseError indexMissing(const std::string& table, const std::string& index,
                            const std::string& detail) {
    return {DatabaseErrorKind::Other,
            "In tabel " + table + " van de database ontbreekt de index " + index + "." +
                OtherVersionAdvice,
            detail};
}

// Value and limit arrive as finished text; format them alike so that the user can compare them.
EDatabaseError amountOutOfRange(const std::string& field, const std::string& value,
                                const std::string& limit, const std::string& detail) {
    return {DatabaseErrorKind::OutOfRange,
            "Het bedrag " + value + " is te groot voor veld " + field + " (ten hoogste " + limit +
                ").",
            detail};
}

EDatabaseError numberOutOfRange(const std::string& field, const std::string& value,
                                const std::string& detail) {
    return {DatabaseErrorKind::OutOfRange,
            "Het getal " + value + " past niet in veld " + field + ".", detail};
}

// Returns a conversion error of kind Other, where numberTooLargeForField uses OutOfRange, so the
// kind separates text that is no number from one that is too large.
EFieldConversionError notANumber(const std::string& field, const std::string& text, bool integer,
                                 const std::string& detail) {
    const std::string kind = integer ? "geen geheel getal" : "geen bedrag";
    // The closing advice needs the bare noun, so it is chosen separately: "getal" for a whole
    // number, "bedrag" for an amount.
    const std::string negative = integer ? "getal" : "bedrag";
    return {DatabaseErrorKind::Other,
            "'" + text + "' is " + kind + " en past niet in veld " + field +
                ". Typ alleen cijfers, met een minteken vooraan voor een negatief " + negative +
                ".",
            detail};
}

EFieldConversionError numberTooLargeForField(const std::string& field, const std::string& text,
                                             const std::string& detail) {
    return {DatabaseErrorKind::OutOfRange,
            "Het getal " + text + " is te groot voor veld " + field + ".", detail};
}

// The text speaks of characters, so length must count characters and not UTF-8 bytes: "é" is one
// character but two bytes.
EDatabaseError textTooLong(const std::string& field, std::size_t length, int width,
                           const std::string& detail) {
    return {DatabaseErrorKind::OutOfRange,
            "De tekst voor veld " + field + " is " + std::to_string(length) +
                " tekens lang; er passen er " + std::to_string(width) + " in.",
            detail};
}

} // namespace platform::db::detail
