/*
 * Puts errors into Czech clauses to show the user. The overload for std::exception finds out
 * whether it holds a journal::Error and hands it on; the other chooses the wording by the error's
 * fact. Doing supplies the part that says what could not be done, and Hint adds advice where the
 * error carries no particular fact. Clauses start in lower case and have no full stop, so they can
 * stand inside a longer text; Sentence makes the first letter a capital.
 */
#include "journaltext/journal_text.h"

#include <QCoreApplication>

namespace journaltext {

namespace {

// Gives tr the context JournalText. Translations are looked up by this context and the Czech
// source text, so changing either one loses the existing translation.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(JournalText)
};

QString Doing(journal::Error::Action action, const QString& where) {
    using A = journal::Error::Action;
    switch (action) {
    case A::Open:
        return Text::tr("deník %1 nelze otevřít").arg(where);
    case A::Create:
        return Text::tr("deník %1 nelze založit").arg(where);
    case A::Update:
        return Text::tr("deník %1 nelze převést na novou verzi").arg(where);
    case A::Read:
        return Text::tr("deník %1 nelze číst").arg(where);
    case A::Write:
        return Text::tr("do deníku %1 nelze zapisovat").arg(where);
    case A::Connect:
        return Text::tr("k deníku %1 se nelze připojit").arg(where);
    }
    // Reached for a value outside the cases above. With no default in the switch, a compiler can
    // warn when a new action lacks its text.
    return Text::tr("deník %1 nelze otevřít").arg(where);
}

// A word on what the reason means where the detail may not say it plainly,
// and what to do: the detail is SQLite's or libpq's, in their words.
QString Hint(journal::Error::Reason reason) {
    using R = journal::Error::Reason;
    // Each hint brings its own leading space and brackets, because ErrorText puts it straight
    // after the detail.
    switch (reason) {
    case R::DiskFull:
        return Text::tr(" (na disku není místo)");
    case R::Busy:
        return Text::tr(" (deník příliš dlouho držel zamčený jiný program)");
    case R::ReadOnly:
        return Text::tr(" (zkontrolujte práva k deníku a k jeho složce)");
    case R::Connection:
        return Text::tr(" (zkontrolujte, že databázový server běží a že adresa a přihlášení "
                        "platí)");
    default:
        return Text::tr(" (zkontrolujte cestu k deníku a práva k němu)");
    }
}

} // namespace

QString ErrorText(const journal::Error& e) {
    using F = journal::Error::Fact;
    const QString where = QString::fromStdString(e.where());
    const QString detail = QString::fromStdString(e.detail());
    const QString doing = Doing(e.action(), where);
    switch (e.fact()) {
    case F::None:
        // A message of its own, without the parts.
        if (where.isEmpty()) return detail;
        // Reading a.db on a full disk with the detail "x" gives "deník a.db nelze číst: x (na
        // disku není místo)". The parts are joined with +, so a percent sign in the detail is not
        // taken for a place marker.
        return doing + QStringLiteral(": ") + detail + Hint(e.reason());
    case F::NoLocation:
        return Text::tr("nebyl zadán žádný deník");
    case F::NoJournal:
        return Text::tr("deník %1 neexistuje").arg(where);
    case F::Directory:
        return Text::tr("deník %1 je složka, ne soubor").arg(where);
    case F::ForeignDatabase:
        return Text::tr("soubor %1 je databáze SQLite, ale ne deník tohoto programu; zůstává, "
                        "jak je")
            .arg(where);
    case F::NoSchemaVersion:
        return Text::tr("deník %1 nemá číslo verze schématu; zůstává, jak je").arg(where);
    case F::NewerSchema:
        // Each arg fills the lowest marker still left, so the calls must follow the numbering: the
        // journal, its schema, the highest schema read here.
        return Text::tr("deník %1 zapsala novější verze programu Hive Analyzer (schéma %2, tato "
                        "verze čte nejvýše %3); zůstává, jak je. Použijte onu verzi, nebo jiný "
                        "deník.")
            .arg(where)
            .arg(e.number())
            .arg(journal::kSchemaVersion);
    case F::DamagedFile:
        // The form of arg with several values fills all markers in one pass, so a marker-like text
        // inside the detail stays as it is.
        return Text::tr("%1: %2; soubor zůstává, jak je (není to deník, nebo je poškozený)")
            .arg(doing, detail);
    case F::DamagedEntry:
        return Text::tr("deník %1 obsahuje poškozený záznam (%2)").arg(where).arg(e.number());
    case F::UnknownKind:
        return Text::tr("deník %1 obsahuje záznam neznámého druhu").arg(where);
    case F::OpenedReadOnly:
        return Text::tr("%1: je otevřený jen pro čtení").arg(doing);
    case F::DiskMayBeFull:
        return Text::tr("%1: %2 (disk je možná plný)").arg(doing, detail);
    case F::BadMagnitudes:
        // Bands 10 to 512 inclusive are 512 - 10 + 1 = 503. The numbers are part of the translated
        // text and do not follow any constant.
        return Text::tr("%1: záznam nemá 503 velikostí pásem 10 až 512").arg(doing);
    case F::BadFit:
        return Text::tr("%1: proložení záznamu nemá 9 koeficientů c0 až c8").arg(doing);
    case F::EmptyColony:
        return Text::tr("%1: záznam nemá včelstvo").arg(doing);
    case F::NotAFile:
        return Text::tr("deník %1 není obyčejný soubor ani adresa databáze").arg(where);
    case F::UnreadableUrl:
        // The codes %40 and %2F go in as arguments, because %40 written in the text itself would
        // be read as place marker 40.
        return Text::tr("%1: jméno uživatele nebo heslo obsahuje „@“ nebo „/“; zapište je jako "
                        "%2 a %3")
            .arg(doing, QStringLiteral("%40"), QStringLiteral("%2F"));
    case F::ForeignLink:
        return Text::tr("%1: %2 je symbolický odkaz jiného uživatele ve sdílené složce; program "
                        "jej nenásleduje")
            .arg(doing, detail);
    case F::UnknownUrl:
        return Text::tr("%1: deník je soubor, adresa postgresql:// nebo „off“").arg(doing);
    case F::NoSuchEvent:
        return Text::tr("%1: událost %2 v něm není").arg(doing).arg(e.number());
    case F::BadEvent:
        return Text::tr("%1: událost nemá včelstvo, nebo končí dřív, než začala").arg(doing);
    case F::BadBand:
        return Text::tr("%1: pásmo nemá jméno, má stejné jméno jako jiné, nebo nekončí nad svým "
                        "začátkem")
            .arg(doing);
    case F::NoLibPq:
        return Text::tr("%1: klientskou knihovnu PostgreSQL nelze načíst (%2); nainstalujte "
                        "balíček libpq5")
            .arg(doing, detail);
    case F::OldLibPq:
        return Text::tr("%1: klientské knihovně PostgreSQL chybí funkce %2; nainstalujte "
                        "aktuální balíček libpq5")
            .arg(doing, detail);
    }
    // A fact without a case above falls back to the error's own what(), which is not translated
    // here.
    return QString::fromStdString(e.what());
}

QString ErrorText(const std::exception& error) {
    // The cast looks at the actual object, so a journal error caught as a plain std::exception
    // still gets its Czech text. Any other exception keeps its own words.
    if (const auto* e = dynamic_cast<const journal::Error*>(&error)) return ErrorText(*e);
    return QString::fromStdString(error.what());
}

QString Sentence(const QString& clause) {
    if (clause.isEmpty()) return clause;
    // Only the first character changes, so paths and names further on keep their case: "deník
    // A.db" becomes "Deník A.db".
    return clause.left(1).toUpper() + clause.mid(1);
}

} // namespace journaltext
