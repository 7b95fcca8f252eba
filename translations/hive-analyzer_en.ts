<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="cs_CZ">
<context>
    <name>Command</name>
    <message>
        <source>neočekávaný argument „%1“</source>
        <translation>unexpected argument &quot;%1&quot;</translation>
    </message>
    <message>
        <source> (viz --help)</source>
        <translation> (see --help)</translation>
    </message>
</context>
<context>
    <name>CommandOptions</name>
    <message>
        <source>Deník včelstev: soubor SQLite (výchozí journal.sqlite v datové složce), adresa postgresql:// nebo „off“ (bez deníku).</source>
        <translation>The colony journal: an SQLite file (default journal.sqlite in the data folder), a postgresql:// URL, or &quot;off&quot; (no journal).</translation>
    </message>
    <message>
        <source>volba --colony je zadána vícekrát</source>
        <translation>--colony is given more than once</translation>
    </message>
    <message>
        <source>--colony: „%1“ není včelstvo 1 až 200</source>
        <translation>--colony: &quot;%1&quot; is no colony 1 to 200</translation>
    </message>
    <message>
        <source>--%1: „%2“ není datum (RRRR-MM-DD nebo RRRR-MM-DDTHH:MM)</source>
        <translation>--%1: &quot;%2&quot; is not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM)</translation>
    </message>
</context>
<context>
    <name>DataDir</name>
    <message>
        <source>Soubor nastav.cfg a soubory včelstev (1.dat až 200.dat) ukládat do SLOŽKY, která se podle potřeby vytvoří. Bez této volby zůstávají ve složce, ze které byl program spuštěn.</source>
        <translation>Keep nastav.cfg and the colony files (1.dat to 200.dat) in DIR, created when missing. Without it they stay in the folder the program is started from.</translation>
    </message>
    <message>
        <source>SLOŽKA</source>
        <translation>DIR</translation>
    </message>
    <message>
        <source>Ukládat je do datové složky uživatele, %1 (tak program spouští nabídka plochy).</source>
        <translation>Keep them in the user&apos;s data folder, %1 (as the desktop menu starts the program).</translation>
    </message>
    <message>
        <source>datová složka není zadána</source>
        <translation>no data folder is named</translation>
    </message>
    <message>
        <source>datovou složku %1 nelze vytvořit: %2</source>
        <translation>the data folder %1 cannot be created: %2</translation>
    </message>
    <message>
        <source>%1 není složka</source>
        <translation>%1 is not a folder</translation>
    </message>
    <message>
        <source>do datové složky %1 nelze přejít</source>
        <translation>the data folder %1 cannot be entered</translation>
    </message>
    <message>
        <source>přístup odepřen</source>
        <translation>access denied</translation>
    </message>
    <message>
        <source>systém souborů je jen pro čtení</source>
        <translation>the file system is read-only</translation>
    </message>
    <message>
        <source>disk je plný</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>v cestě je soubor, ne složka</source>
        <translation>a file, not a folder, stands in the path</translation>
    </message>
    <message>
        <source>cesta neexistuje</source>
        <translation>the path does not exist</translation>
    </message>
    <message>
        <source>Deník (journal.sqlite) hledat v datové SLOŽCE okna nebo monitoru; nic se v ní nevytváří. Bez této volby ve složce, ze které byl program spuštěn.</source>
        <translation>Look for the journal (journal.sqlite) in DIR, the data folder of the window or the monitor; nothing is made there. Without it, in the folder the program is started from.</translation>
    </message>
    <message>
        <source>Hledat deník v datové složce uživatele, %1.</source>
        <translation>Look for the journal in the user&apos;s data folder, %1.</translation>
    </message>
</context>
<context>
    <name>Detect</name>
    <message>
        <source>Znovu určí pomalé události včelstev (příprava rojení, ztráta matky, ticho, vyrušení) z celé historie deníku s pásmy, která deník teď má, a nahradí jimi dřívější. Troubení, kvákání a klepání nalezené importem zvuku zůstávají.</source>
        <translation>Decides the colonies&apos; slow events (swarm preparation, queenless, silence, disturbance) anew over the journal&apos;s whole history with the bands the journal holds now, replacing the earlier ones. Toots, quacks and knocks an import heard in the sound stay.</translation>
    </message>
    <message>
        <source>Jen včelstvo N (lze zadat vícekrát).</source>
        <translation>Only colony N (may be given again).</translation>
    </message>
    <message>
        <source>není žádný deník (--journal off)</source>
        <translation>there is no journal (--journal off)</translation>
    </message>
    <message>
        <source>včelstev: %1, záznamů: %2, pomalých událostí: %3</source>
        <translation>colonies: %1, entries: %2, slow events: %3</translation>
    </message>
</context>
<context>
    <name>Events</name>
    <message>
        <source>Žádné události.</source>
        <translation>No events.</translation>
    </message>
    <message>
        <source> (trvá)</source>
        <translation> (ongoing)</translation>
    </message>
    <message>
        <source>%1 UTC  %2  včelstvo %3  %4  %5 dB (obvykle %6 dB)  %7</source>
        <translation>%1 UTC  %2  colony %3  %4  %5 dB (usually %6 dB)  %7</translation>
    </message>
    <message>
        <source>Vypíše události včelstev z deníku (kdy včelstvo znělo jinak než obvykle), od nejstarší.
text: jeden řádek na událost; csv: RFC 4180, UTF-8, desetinná tečka, sloupce colony, kind, start_utc, end_utc, feature, level_db, baseline_db, explanation, id, open, entries.
Druhy: %1.
Časy jsou v UTC: DATUM je RRRR-MM-DD nebo RRRR-MM-DDTHH:MM[:SS]; samotné datum u --to zahrnuje celý ten den. Vypíše se každá událost, která do období zasahuje.</source>
        <translation>Lists the colony events of the journal (when a colony sounded unlike itself), oldest first.
text: one line per event; csv: RFC 4180, UTF-8, decimal point, columns colony, kind, start_utc, end_utc, feature, level_db, baseline_db, explanation, id, open, entries.
Kinds: %1.
Times are UTC: DATE is YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]; a date alone as --to includes the whole of that day. Every event that reaches into the period is listed.</translation>
    </message>
    <message>
        <source>Jen události trvající od DATA.</source>
        <translation>Only events lasting from DATE on.</translation>
    </message>
    <message>
        <source>DATUM</source>
        <translation>DATE</translation>
    </message>
    <message>
        <source>Jen události začaté před DATEM.</source>
        <translation>Only events begun before DATE.</translation>
    </message>
    <message>
        <source>Jen události DRUHU.</source>
        <translation>Only events of KIND.</translation>
    </message>
    <message>
        <source>DRUH</source>
        <translation>KIND</translation>
    </message>
    <message>
        <source>text (výchozí) nebo csv.</source>
        <translation>text (the default) or csv.</translation>
    </message>
    <message>
        <source>FORMÁT</source>
        <translation>FORMAT</translation>
    </message>
    <message>
        <source>--kind: „%1“ není druh události (%2)</source>
        <translation>--kind: &quot;%1&quot; is no kind of event (%2)</translation>
    </message>
    <message>
        <source>--format je text nebo csv</source>
        <translation>--format is text or csv</translation>
    </message>
    <message>
        <source>není žádný deník k vypsání (--journal off)</source>
        <translation>there is no journal to list (--journal off)</translation>
    </message>
    <message>
        <source>výstup nelze zapsat</source>
        <translation>cannot write the output</translation>
    </message>
    <message>
        <source>Jen včelstvo N, 1 až 200 nebo jméno (lze zadat vícekrát).</source>
        <translation>Only colony N, 1 to 200 or a name (may be given again).</translation>
    </message>
</context>
<context>
    <name>Export</name>
    <message>
        <source>Vypíše záznamy deníku jako CSV (RFC 4180, UTF-8, desetinná tečka).
wide: jeden řádek na záznam, jeho údaje, pak jeden sloupec na pásmo pojmenovaný jeho frekvencí v Hz.
long: jeden řádek na záznam a pásmo (id, čas, druh, včelstvo, Hz na pásmo, frekvence, velikost).
Časy jsou v UTC: DATUM je RRRR-MM-DD nebo RRRR-MM-DDTHH:MM[:SS]; samotné datum u --to zahrnuje celý ten den.</source>
        <translation>Writes journal entries as CSV (RFC 4180, UTF-8, &apos;.&apos; as the decimal point).
wide: one row per entry, its fields, then one column per bin named by its frequency in Hz.
long: one row per entry and bin (id, time, kind, colony, Hz per bin, frequency, magnitude).
Times are UTC: DATE is YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]; a date alone as --to includes that day.</translation>
    </message>
    <message>
        <source>Jen záznamy od DATA.</source>
        <translation>Only entries from DATE on.</translation>
    </message>
    <message>
        <source>DATUM</source>
        <translation>DATE</translation>
    </message>
    <message>
        <source>Jen záznamy před DATEM.</source>
        <translation>Only entries before DATE.</translation>
    </message>
    <message>
        <source>wide (výchozí) nebo long.</source>
        <translation>wide (default) or long.</translation>
    </message>
    <message>
        <source>TVAR</source>
        <translation>LAYOUT</translation>
    </message>
    <message>
        <source>Zapsat do SOUBORU místo na standardní výstup.</source>
        <translation>Write to FILE instead of the standard output.</translation>
    </message>
    <message>
        <source>SOUBOR</source>
        <translation>FILE</translation>
    </message>
    <message>
        <source>--layout je wide nebo long</source>
        <translation>--layout is wide or long</translation>
    </message>
    <message>
        <source>není žádný deník k vypsání (--journal off)</source>
        <translation>there is no journal to export (--journal off)</translation>
    </message>
    <message>
        <source>výstup nelze zapsat</source>
        <translation>cannot write the output</translation>
    </message>
    <message>
        <source>„%1“ nelze zapsat (%2)</source>
        <translation>cannot write &quot;%1&quot; (%2)</translation>
    </message>
    <message>
        <source>Jen včelstvo N, 1 až 200 nebo jméno (lze zadat vícekrát).</source>
        <translation>Only colony N, 1 to 200 or a name (may be given again).</translation>
    </message>
</context>
<context>
    <name>Import</name>
    <message>
        <source>Zapíše nahrávky WAV do deníku včelstva N, jako by je nahrál „Záznam“ v tu dobu: soubor do minuty je jeden záznam, delší soubor jeden záznam za každou minutu; v celém zvuku hledá troubení a kvákání matek a nakonec znovu určí pomalé události včelstva. Čas souboru je z --at, jinak z názvu (RRRRMMDD_HHMMSS nebo RRRR-MM-DDTHH-MM-SS, UTC). Soubor, který už v deníku je, se přeskočí. Nastavení jsou ta z nastav.cfg v datové složce.</source>
        <translation>Journals WAV recordings for colony N as if &quot;Záznam&quot; had recorded them then: a file of up to a minute is one entry, a longer file one entry per minute; the whole sound is searched for queens tooting and quacking, and then the colony&apos;s slow events are decided anew. A file&apos;s time is --at, else from its name (YYYYMMDD_HHMMSS or YYYY-MM-DDTHH-MM-SS, UTC). A file already in the journal is skipped. The settings are those of nastav.cfg in the data folder.</translation>
    </message>
    <message>
        <source>SOUBOR...</source>
        <translation>FILE...</translation>
    </message>
    <message>
        <source>Včelstvo, jehož nahrávky to jsou (1 až 200).</source>
        <translation>The colony the recordings are of (1 to 200).</translation>
    </message>
    <message>
        <source>Čas začátku nahrávky (ISO 8601, UTC, např. 2026-05-01T12:00:00); jen pro jediný soubor.</source>
        <translation>The recording&apos;s start (ISO 8601, UTC, e.g. 2026-05-01T12:00:00); for a single file only.</translation>
    </message>
    <message>
        <source>ČAS</source>
        <translation>TIME</translation>
    </message>
    <message>
        <source>%1: v názvu souboru není čas (RRRRMMDD_HHMMSS nebo RRRR-MM-DDTHH-MM-SS) a --at nebylo zadáno; soubor se přeskakuje</source>
        <translation>%1: the file&apos;s name holds no time (YYYYMMDD_HHMMSS or YYYY-MM-DDTHH-MM-SS) and no --at was given; the file is skipped</translation>
    </message>
    <message>
        <source>nastav.cfg: %1 (použije se výchozí hodnota)</source>
        <translation>nastav.cfg: %1 (its default is used)</translation>
    </message>
    <message>
        <source>import potřebuje deník (--journal off)</source>
        <translation>an import needs a journal (--journal off)</translation>
    </message>
    <message>
        <source>%1: už je v deníku, přeskakuje se</source>
        <translation>%1: already in the journal, skipped</translation>
    </message>
    <message>
        <source>%1: je příliš krátký, nevejde se do něj ani jeden snímek (%2 vzorků při %3 Hz); soubor se přeskakuje</source>
        <translation>%1: too short to hold a single frame (%2 samples at %3 Hz); the file is skipped</translation>
    </message>
    <message>
        <source>%1: %2 Soubor se přeskakuje.</source>
        <translation>%1: %2 The file is skipped.</translation>
    </message>
    <message>
        <source>importováno souborů: %1 (záznamů %2, zvuku %3), už v deníku: %4, chybných: %5; událostí ve zvuku: %6, pomalých událostí včelstva %7: %8</source>
        <translation>files imported: %1 (entries %2, sound %3), already in the journal: %4, failed: %5; events in the sound: %6, slow events of colony %7: %8</translation>
    </message>
    <message>
        <source>chybí soubory k importu</source>
        <translation>no files to import</translation>
    </message>
    <message>
        <source>--colony je číslo včelstva 1 až 200</source>
        <translation>--colony is a colony number 1 to 200</translation>
    </message>
    <message>
        <source>--at: „%1“ není čas (RRRR-MM-DDTHH:MM:SS, UTC)</source>
        <translation>--at: &quot;%1&quot; is no time (YYYY-MM-DDTHH:MM:SS, UTC)</translation>
    </message>
    <message>
        <source>--at platí jen pro jediný soubor</source>
        <translation>--at is for a single file only</translation>
    </message>
</context>
<context>
    <name>JournalCommand</name>
    <message>
        <source>Ukáže deník včelstev: tepelné mapy zvuku včelstev v čase, spektra a trendy; sleduje deník, jak roste.</source>
        <translation>Shows the colony journal: heat maps of the colonies&apos; sound over time, spectra and trends; follows the journal as it grows.</translation>
    </message>
    <message>
        <source>Nejprve ukázat včelstvo N.</source>
        <translation>Show colony N first.</translation>
    </message>
    <message>
        <source>není žádný deník k zobrazení (--journal off)</source>
        <translation>there is no journal to show (--journal off)</translation>
    </message>
    <message>
        <source>není k dispozici displej (není nastaveno DISPLAY ani WAYLAND_DISPLAY); bez něj vypíše deník jako CSV příkaz `hive-analyzer export`</source>
        <translation>there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set); `hive-analyzer export` writes the journal as CSV without one</translation>
    </message>
</context>
<context>
    <name>JournalText</name>
    <message>
        <source>deník %1 nelze otevřít</source>
        <translation>cannot open the journal %1</translation>
    </message>
    <message>
        <source>deník %1 nelze založit</source>
        <translation>cannot create the journal %1</translation>
    </message>
    <message>
        <source>deník %1 nelze převést na novou verzi</source>
        <translation>cannot update the journal %1</translation>
    </message>
    <message>
        <source>deník %1 nelze číst</source>
        <translation>cannot read the journal %1</translation>
    </message>
    <message>
        <source>do deníku %1 nelze zapisovat</source>
        <translation>cannot write to the journal %1</translation>
    </message>
    <message>
        <source>k deníku %1 se nelze připojit</source>
        <translation>cannot connect to the journal %1</translation>
    </message>
    <message>
        <source> (na disku není místo)</source>
        <translation> (no room left on the disk)</translation>
    </message>
    <message>
        <source> (deník příliš dlouho držel zamčený jiný program)</source>
        <translation> (another program held it locked too long)</translation>
    </message>
    <message>
        <source>nebyl zadán žádný deník</source>
        <translation>no journal was named</translation>
    </message>
    <message>
        <source>deník %1 neexistuje</source>
        <translation>there is no journal at %1</translation>
    </message>
    <message>
        <source>deník %1 je složka, ne soubor</source>
        <translation>the journal %1 is a directory</translation>
    </message>
    <message>
        <source>soubor %1 je databáze SQLite, ale ne deník tohoto programu; zůstává, jak je</source>
        <translation>the file %1 is an SQLite database but no journal of this program; it is left as it is</translation>
    </message>
    <message>
        <source>deník %1 nemá číslo verze schématu; zůstává, jak je</source>
        <translation>the journal %1 has no schema version; it is left as it is</translation>
    </message>
    <message>
        <source>deník %1 zapsala novější verze programu Hive Analyzer (schéma %2, tato verze čte nejvýše %3); zůstává, jak je. Použijte onu verzi, nebo jiný deník.</source>
        <translation>the journal %1 was written by a newer version of Hive Analyzer (schema %2, this one reads up to %3); it is left as it is. Use that version, or another journal.</translation>
    </message>
    <message>
        <source>%1: %2; soubor zůstává, jak je (není to deník, nebo je poškozený)</source>
        <translation>%1: %2; the file is left as it is (it is no journal, or it is damaged)</translation>
    </message>
    <message>
        <source>deník %1 obsahuje poškozený záznam (%2)</source>
        <translation>the journal %1 holds a damaged entry (%2)</translation>
    </message>
    <message>
        <source>deník %1 obsahuje záznam neznámého druhu</source>
        <translation>the journal %1 holds an entry of unknown kind</translation>
    </message>
    <message>
        <source>%1: je otevřený jen pro čtení</source>
        <translation>%1: it was opened read-only</translation>
    </message>
    <message>
        <source>%1: %2 (disk je možná plný)</source>
        <translation>%1: %2 (the disk may be full)</translation>
    </message>
    <message>
        <source>%1: záznam nemá 503 velikostí pásem 10 až 512</source>
        <translation>%1: the entry&apos;s magnitudes are not the 503 of bins 10 to 512</translation>
    </message>
    <message>
        <source>%1: proložení záznamu nemá 9 koeficientů c0 až c8</source>
        <translation>%1: the entry&apos;s fit has not the 9 coefficients c0 to c8</translation>
    </message>
    <message>
        <source>%1: záznam nemá včelstvo</source>
        <translation>%1: the entry&apos;s colony is empty</translation>
    </message>
    <message>
        <source>deník %1 není obyčejný soubor ani adresa databáze</source>
        <translation>the journal %1 is neither a regular file nor a database URL</translation>
    </message>
    <message>
        <source>%1: jméno uživatele nebo heslo obsahuje „@“ nebo „/“; zapište je jako %2 a %3</source>
        <translation>%1: its user name or password holds &apos;@&apos; or &apos;/&apos;; write them as %2 and %3</translation>
    </message>
    <message>
        <source>%1: deník je soubor, adresa postgresql:// nebo „off“</source>
        <translation>%1: a journal is a file, a postgresql:// URL or &quot;off&quot;</translation>
    </message>
    <message>
        <source>%1: %2 je symbolický odkaz jiného uživatele ve sdílené složce; program jej nenásleduje</source>
        <translation>%1: %2 is a symbolic link another user made in a shared folder; it is not followed</translation>
    </message>
    <message>
        <source>%1: událost %2 v něm není</source>
        <translation>%1: it holds no event %2</translation>
    </message>
    <message>
        <source>%1: událost nemá včelstvo, nebo končí dřív, než začala</source>
        <translation>%1: the event has no colony, or it ends before it starts</translation>
    </message>
    <message>
        <source>%1: pásmo nemá jméno, má stejné jméno jako jiné, nebo nekončí nad svým začátkem</source>
        <translation>%1: a band has no name, is named twice, or does not end above its start</translation>
    </message>
    <message>
        <source> (zkontrolujte práva k deníku a k jeho složce)</source>
        <translation> (check the permissions of the journal and its folder)</translation>
    </message>
    <message>
        <source> (zkontrolujte, že databázový server běží a že adresa a přihlášení platí)</source>
        <translation> (check that the database server runs and that the address and login are right)</translation>
    </message>
    <message>
        <source> (zkontrolujte cestu k deníku a práva k němu)</source>
        <translation> (check the journal&apos;s path and its permissions)</translation>
    </message>
    <message>
        <source>%1: klientskou knihovnu PostgreSQL nelze načíst (%2); nainstalujte balíček libpq5</source>
        <translation>%1: PostgreSQL&apos;s client library cannot be loaded (%2); install the package libpq5</translation>
    </message>
    <message>
        <source>%1: klientské knihovně PostgreSQL chybí funkce %2; nainstalujte aktuální balíček libpq5</source>
        <translation>%1: PostgreSQL&apos;s client library lacks the function %2; install a current libpq5 package</translation>
    </message>
</context>
<context>
    <name>JournalWindowAccess</name>
    <message>
        <source>Deník včelstev</source>
        <translation>Colony journal</translation>
    </message>
    <message>
        <source>Deník je vypnutý (--journal off).</source>
        <translation>The journal is off (--journal off).</translation>
    </message>
    <message>
        <source>Deník včelstev…</source>
        <translation>Colony journal…</translation>
    </message>
</context>
<context>
    <name>Language</name>
    <message>
        <source>Jazyk programu: cs (čeština, výchozí) nebo en (angličtina).</source>
        <translation>The program&apos;s language: cs (Czech, the default) or en (English).</translation>
    </message>
    <message>
        <source>neznámý jazyk „%1“: zvolte cs nebo en</source>
        <translation>unknown language &quot;%1&quot;: choose cs or en</translation>
    </message>
    <message>
        <source>JAZYK</source>
        <translation>LANG</translation>
    </message>
    <message>
        <source>Vypsat tuto nápovědu k volbám příkazového řádku a skončit.</source>
        <translation>Show this help on the command-line options and exit.</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Akustický spektrální analyzér pro včelí úly. Bez hardwaru poslouchá simulovaný úl na COM1.

Nastavení (nastav.cfg) a křivky včelstev (1.dat až 200.dat) jsou ve složce, ze které byl program spuštěn, nebo ve složce dané volbou --data-dir. Nabídka plochy program spouští s volbou --user-data, tedy s datovou složkou uživatele %1.</source>
        <translation>Acoustic spectrum analyser for beehives. Without hardware it listens to a simulated hive on COM1.

The settings (nastav.cfg) and the colony curves (1.dat to 200.dat) are kept in the folder the program is started from, or in the folder --data-dir names. The desktop menu starts it with --user-data, that is with the user&apos;s data folder %1.</translation>
    </message>
    <message>
        <source>není k dispozici displej (není nastaveno DISPLAY ani WAYLAND_DISPLAY).
Je to program pro grafické prostředí; bez něj ho spusťte ve virtuálním X serveru:
    xvfb-run -s &quot;-screen 0 1024x768x24&quot; hive-analyzer</source>
        <translation>there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set).
It is a desktop program; without a graphical session run it in a virtual X server:
    xvfb-run -s &quot;-screen 0 1024x768x24&quot; hive-analyzer</translation>
    </message>
    <message>
        <source>Sériový port</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>nahrává včelstvo v pravidelné periodě do deníku, bez displeje</source>
        <translation>records a colony at a fixed period into the journal, without a display</translation>
    </message>
    <message>
        <source>vypíše záznamy deníku jako CSV</source>
        <translation>writes the journal&apos;s entries as CSV</translation>
    </message>
    <message>
        <source>vypíše události včelstev z deníku</source>
        <translation>lists the colony events of the journal</translation>
    </message>
    <message>
        <source>ukáže deník včelstev v okně, bez analyzéru</source>
        <translation>shows the colony journal in a window, without the analyser</translation>
    </message>
    <message>
        <source>Příkazy (hive-analyzer PŘÍKAZ --help popíše každý):</source>
        <translation>Commands (hive-analyzer COMMAND --help describes each):</translation>
    </message>
    <message>
        <source>zapíše nahrávky WAV do deníku včelstva</source>
        <translation>journals recorded WAV files as a colony&apos;s</translation>
    </message>
    <message>
        <source>znovu určí pomalé události včelstev z deníku</source>
        <translation>decides the colonies&apos; slow events anew from the journal</translation>
    </message>
</context>
<context>
    <name>Monitor</name>
    <message>
        <source>Každou periodu nahraje včelstvo N, jako by to udělal „Záznam“, a každý záznam zapíše do deníku; běží bez displeje až do SIGINT nebo SIGTERM. Nastavení jsou ta z nastav.cfg v datové složce.</source>
        <translation>Records colony N every period, as &quot;Záznam&quot; would, and journals each recording; runs without a display until SIGINT or SIGTERM. The settings are those of nastav.cfg in the data folder.</translation>
    </message>
    <message>
        <source>Perioda v sekundách, minutách nebo hodinách, např. 30s, 15m, 1h (výchozí 15m); 0s nahrává jeden záznam za druhým.</source>
        <translation>The period: seconds, minutes or hours, e.g. 30s, 15m, 1h (default 15m); 0s records one after the other.</translation>
    </message>
    <message>
        <source>PERIODA</source>
        <translation>PERIOD</translation>
    </message>
    <message>
        <source>Snímků na záznam, 1 až 10 (výchozí: podle nastav.cfg).</source>
        <translation>Frames per recording, 1 to 10 (default: as nastav.cfg says).</translation>
    </message>
    <message>
        <source>nastav.cfg: %1 (použije se výchozí hodnota)</source>
        <translation>nastav.cfg: %1 (its default is used)</translation>
    </message>
    <message>
        <source>sleduji včelstvo %1 každých %2, snímků na záznam: %3, zdroj %4; deník %5</source>
        <translation>monitoring colony %1 every %2, frames a recording: %3, from %4; journal %5</translation>
    </message>
    <message>
        <source>vypnut</source>
        <translation>off</translation>
    </message>
    <message>
        <source>zařízení portu %1 zmizelo.</source>
        <translation>the port&apos;s device %1 is gone.</translation>
    </message>
    <message>
        <source>včelstvo %1</source>
        <translation>colony %1</translation>
    </message>
    <message>
        <source>další %1</source>
        <translation>next %1</translation>
    </message>
    <message>
        <source>ukončeno signálem %1; rozpracovaný záznam se zahodil</source>
        <translation>stopped by signal %1; a recording under way was dropped</translation>
    </message>
    <message>
        <source>chybí volba --colony</source>
        <translation>--colony is needed</translation>
    </message>
    <message>
        <source>--every je číslo a s, m nebo h, např. 15m</source>
        <translation>--every takes a number and s, m or h, e.g. 15m</translation>
    </message>
    <message>
        <source>--count je počet záznamů</source>
        <translation>--count takes a number of recordings</translation>
    </message>
    <message>
        <source>--frames je 1 až 10</source>
        <translation>--frames takes 1 to 10</translation>
    </message>
    <message>
        <source>žádná maxima</source>
        <translation>no maxima</translation>
    </message>
    <message>
        <source>maxima</source>
        <translation>maxima</translation>
    </message>
    <message>
        <source>; záznamy pokračují a čekající (%1) se uchovávají v %2, dokud deník neodpoví; zkouší se znovu v rostoucích odstupech, nejvýš po %3</source>
        <translation>; recording goes on, the entries waiting (%1) are kept in %2 until the journal answers, tried again at growing intervals of up to %3</translation>
    </message>
    <message>
        <source>deník %1 neodpovídá; záznamy pokračují a čekající (%2) se uchovávají v %3, dokud neodpoví</source>
        <translation>the journal %1 does not answer; recording goes on, the entries waiting (%2) are kept in %3 until it answers</translation>
    </message>
    <message>
        <source>deník %1 opět odpovídá; čekající záznamy zapsány: %2</source>
        <translation>the journal %1 answers again; entries that waited, now written: %2</translation>
    </message>
    <message>
        <source>deník %1 opět přijímá záznamy (nezdařených pokusů od %2: %3); čekající záznamy zapsány: %4</source>
        <translation>the journal %1 accepts entries again (failed attempts since %2: %3); entries that waited, now written: %4</translation>
    </message>
    <message>
        <source>deník %1: zapsány záznamy, které uchoval dřívější běh: %2</source>
        <translation>the journal %1: entries kept by an earlier run, now written: %2</translation>
    </message>
    <message>
        <source>čekající záznamy nelze uchovat v souboru (%1); drží se jen v paměti a ukončení je ztratí</source>
        <translation>the entries waiting cannot be kept in a file (%1); they are held in memory only and lost when the monitor ends</translation>
    </message>
    <message>
        <source>na deník čeká už %1 záznamů; další se nezapíšou, dokud deník neodpoví</source>
        <translation>%1 entries wait for the journal already; newer ones are not journaled until it answers</translation>
    </message>
    <message>
        <source>port %1 opět funguje (nezdařených pokusů od %2: %3)</source>
        <translation>port %1 works again (failed attempts since %2: %3)</translation>
    </message>
    <message>
        <source>Port %1 nedodává žádný zvuk.</source>
        <translation>Port %1 delivers no sound.</translation>
    </message>
    <message>
        <source>Port %1 během záznamu přestal fungovat, záznam se zahazuje.</source>
        <translation>Port %1 stopped working during the recording, which is dropped.</translation>
    </message>
    <message>
        <source>na deník %1 čekají v %2 záznamy (%3); zapíše je příští spuštění</source>
        <translation>entries waiting for the journal %1 in %2: %3; the next run writes them</translation>
    </message>
    <message>
        <source>do deníku %1 se nezapsaly záznamy: %2</source>
        <translation>the journal %1: recordings that were not journaled: %2</translation>
    </message>
    <message>
        <source>maxima křivky</source>
        <translation>curve maxima</translation>
    </message>
    <message>
        <source>(stupnice nekalibrovaná: biny místo Hz)</source>
        <translation>(uncalibrated scale: bins, not Hz)</translation>
    </message>
    <message>
        <source>(stupnice nekalibrovaná: Hz z měřeného kmitočtu vzorkování)</source>
        <translation>(uncalibrated scale: Hz from the measured sample rate)</translation>
    </message>
    <message>
        <source>kalibrace: záznam nemá žádné maximum, nastav.cfg se nemění</source>
        <translation>calibration: the recording has no peak; nastav.cfg is left as it was</translation>
    </message>
    <message>
        <source>kalibrace: brum 50 Hz v binu %1, HzPerBin %2 při %3 Hz, zapsáno do nastav.cfg</source>
        <translation>calibrated: the 50 Hz hum at bin %1, HzPerBin %2 at %3 Hz, written to nastav.cfg</translation>
    </message>
    <message>
        <source>Skončit po N záznamech (0: jen s --calibrate).</source>
        <translation>Stop after N recordings (0: only with --calibrate).</translation>
    </message>
    <message>
        <source>Nejdřív kalibrovat jako „Kalibrace 50Hz“: nejsilnější maximum záznamu je brum sítě 50 Hz; HzPerBin se zapíše do nastav.cfg.</source>
        <translation>First calibrate as &quot;Kalibrace 50Hz&quot; does: the recording&apos;s strongest peak is the 50 Hz mains hum; HzPerBin is written to nastav.cfg.</translation>
    </message>
    <message>
        <source>ukončeno signálem %1</source>
        <translation>stopped by signal %1</translation>
    </message>
    <message>
        <source>včelstvo %1  událost %2 začíná: %3 (%4, %5 dB, obvykle %6 dB)</source>
        <translation>colony %1  event %2 starts: %3 (%4, %5 dB, usually %6 dB)</translation>
    </message>
    <message>
        <source>včelstvo %1  událost %2 skončila (od %3)</source>
        <translation>colony %1  event %2 ended (since %3)</translation>
    </message>
    <message>
        <source>--on-event: %1 nelze spustit (%2)</source>
        <translation>--on-event: cannot run %1 (%2)</translation>
    </message>
    <message>
        <source>události nelze určit: %1</source>
        <translation>the events cannot be decided: %1</translation>
    </message>
    <message>
        <source>Při začátku a konci každé události včelstva spustit PROGRAM (cestu k němu, bez argumentů a bez shellu); událost mu předají proměnné prostředí HIVE_EVENT_*.</source>
        <translation>Run PROGRAM (its path; no arguments, no shell) when each colony event starts and ends; the event is in its environment, HIVE_EVENT_*.</translation>
    </message>
    <message>
        <source>PROGRAM</source>
        <translation>PROGRAM</translation>
    </message>
    <message>
        <source>--on-event: „%1“ není spustitelný program</source>
        <translation>--on-event: &quot;%1&quot; is no program that can be run</translation>
    </message>
    <message>
        <source>Nahrávané včelstvo, 1 až 200 (jako ve „Včelstvo“).</source>
        <translation>The colony recorded, 1 to 200 (as in &quot;Včelstvo&quot;).</translation>
    </message>
    <message>
        <source>(nezapsáno do deníku)</source>
        <translation>(not journaled)</translation>
    </message>
    <message>
        <source>(zatím nezapsáno do deníku)</source>
        <translation>(not journaled yet)</translation>
    </message>
    <message>
        <source>Další pokus v %1, pak v rostoucích odstupech, nejvýš po %2; další nezdary se jen počítají.</source>
        <translation>Trying again at %1, then at growing intervals of up to %2; further failures are only counted.</translation>
    </message>
</context>
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>[options]</source>
        <translation>[options]</translation>
    </message>
    <message>
        <source>Usage: %1</source>
        <translation>Usage: %1</translation>
    </message>
</context>
<context>
    <name>Unit2::TForm2</name>
    <message>
        <source>Není nainstalována žádná tiskárna, křivku nelze vytisknout.</source>
        <translation>No printer is installed, so the curve cannot be printed.</translation>
    </message>
    <message>
        <source>Není nastavena výchozí tiskárna, křivku nelze vytisknout.</source>
        <translation>No default printer is set, so the curve cannot be printed.</translation>
    </message>
    <message>
        <source>Křivka</source>
        <translation>Curve</translation>
    </message>
    <message>
        <source>Načíst křivku</source>
        <translation>Load curve</translation>
    </message>
    <message>
        <source>Tisk</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Tiskárna nezačala tisknout.</source>
        <translation>The printer could not start printing.</translation>
    </message>
    <message>
        <source>Tiskárna „%1“ nezačala tisknout.</source>
        <translation>The printer &quot;%1&quot; could not start printing.</translation>
    </message>
    <message>
        <source>Tisk křivky se nezdařil.</source>
        <translation>Printing the curve failed.</translation>
    </message>
    <message>
        <source>Nepodporovaný druh obrázku (bez přípony): %1</source>
        <translation>Unsupported picture kind (no extension): %1</translation>
    </message>
    <message>
        <source>Nepodporovaný druh obrázku „.%1“ (čtečka metasouborů Windows není nainstalována): %2</source>
        <translation>Unsupported picture kind &quot;.%1&quot; (no reader for Windows metafiles is installed): %2</translation>
    </message>
    <message>
        <source>Nepodporovaný druh obrázku „.%1“: %2</source>
        <translation>Unsupported picture kind &quot;.%1&quot;: %2</translation>
    </message>
    <message>
        <source>Obrázek %1 nelze přečíst: %2</source>
        <translation>Cannot read the picture %1: %2</translation>
    </message>
</context>
<context>
    <name>WindowJournal</name>
    <message>
        <source>Deník %1 neodpověděl včas; nezapsané záznamy: %2.</source>
        <translation>The journal %1 did not answer in time; entries not written: %2.</translation>
    </message>
    <message>
        <source>Analyzér pracuje dál; záznamy čekají v %1 a zapíšou se, až deník zase odpoví (zkouší se znovu sám).</source>
        <translation>The analyser goes on; the entries wait in %1 and are written when the journal answers again (it is tried again by itself).</translation>
    </message>
    <message>
        <source>Deník %1 opět odpovídá; čekající záznamy jsou zapsány: %2.</source>
        <translation>The journal %1 answers again; the entries that waited are written: %2.</translation>
    </message>
    <message>
        <source>Deník %1 neodpovídá.</source>
        <translation>The journal %1 does not answer.</translation>
    </message>
    <message>
        <source>Deník %1 neodpověděl včas; záznamy čekají v %2 a zapíše je příští spuštění: %3.</source>
        <translation>The journal %1 did not answer in time; entries waiting in %2 for the next start to write them: %3.</translation>
    </message>
    <message>
        <source>Včelstvo %1: začíná událost %2</source>
        <translation>Colony %1: event %2 starts</translation>
    </message>
    <message>
        <source>Včelstvo %1: skončila událost %2</source>
        <translation>Colony %1: event %2 ended</translation>
    </message>
    <message>
        <source>Deník včelstev</source>
        <translation>Colony journal</translation>
    </message>
</context>
<context>
    <name>acquisition</name>
    <message>
        <source>zvukový modul programu nelze načíst (%1)</source>
        <translation>the program&apos;s sound module cannot be loaded (%1)</translation>
    </message>
    <message>
        <source>semínko není celé číslo</source>
        <translation>the seed is not a whole number</translation>
    </message>
    <message>
        <source>kmitočet musí být kladný počet hertzů, například tone:440</source>
        <translation>the frequency must be a positive number of hertz, such as tone:440</translation>
    </message>
    <message>
        <source>není zadán soubor</source>
        <translation>no file named</translation>
    </message>
    <message>
        <source>CO</source>
        <translation>WHAT</translation>
    </message>
    <message>
        <source>Sériový port COM%1 (%2) nelze otevřít: %3.

Analyzér běží dál, ale z tohoto portu nečte žádný signál. Zkontrolujte, že je převodník připojen a že smíte zařízení používat (v Linuxu členství ve skupině „dialout“).</source>
        <translation>The serial port COM%1 (%2) could not be opened: %3.

The analyser goes on, but it reads no signal from this port. Check that the converter is plugged in and that you may use the device (on Linux, membership of the &quot;dialout&quot; group).</translation>
    </message>
    <message>
        <source>Soubor WAV „%1“: %2.</source>
        <translation>WAV file &quot;%1&quot;: %2.</translation>
    </message>
    <message>
        <source>soubor neexistuje</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>soubor nelze otevřít (%1)</source>
        <translation>the file cannot be opened (%1)</translation>
    </message>
    <message>
        <source>soubor nelze přečíst (%1)</source>
        <translation>the file cannot be read (%1)</translation>
    </message>
    <message>
        <source>soubor je zkrácený</source>
        <translation>the file is truncated</translation>
    </message>
    <message>
        <source>není to soubor WAV</source>
        <translation>it is not a WAV file</translation>
    </message>
    <message>
        <source>soubor je zkrácený: chybí v něm blok formátu</source>
        <translation>the file is truncated: it has no format chunk</translation>
    </message>
    <message>
        <source>soubor je zkrácený: chybí v něm blok dat</source>
        <translation>the file is truncated: it has no data chunk</translation>
    </message>
    <message>
        <source>jeho kódování není podporováno (formát %1, %2 bitů); použijte PCM s 8, 16, 24 nebo 32 bity nebo 32bitová čísla s plovoucí čárkou</source>
        <translation>its encoding is not supported (format %1, %2 bits); use PCM with 8, 16, 24 or 32 bits, or 32-bit float</translation>
    </message>
    <message>
        <source>jeho blok formátu si odporuje (kanálů %1, %2 Hz, bajtů na snímek %3)</source>
        <translation>its format chunk is inconsistent (%1 channels, %2 Hz, %3 bytes per frame)</translation>
    </message>
    <message>
        <source>neobsahuje žádné vzorky</source>
        <translation>it holds no samples</translation>
    </message>
    <message>
        <source>Žádný zvukový vstup není k dispozici (neběží zvukový server, nebo nemá žádný vstup): port čte ticho.</source>
        <translation>No sound input is available (no sound server is running, or it has no input): the port reads silence.</translation>
    </message>
    <message>
        <source>Zvukový vstup „%1“ neexistuje (vstupy vypíše hive-analyzer --list-audio): port čte ticho.</source>
        <translation>There is no sound input &quot;%1&quot; (hive-analyzer --list-audio shows the inputs): the port reads silence.</translation>
    </message>
    <message>
        <source>ohlásil chybu</source>
        <translation>it reported an error</translation>
    </message>
    <message>
        <source>nepodařilo se ho spustit</source>
        <translation>it could not be started</translation>
    </message>
    <message>
        <source>nedodává žádný zvuk</source>
        <translation>it delivers no sound</translation>
    </message>
    <message>
        <source>Zvukový vstup „%1“ přestal fungovat (%2): port čte ticho, dokud nebude znovu otevřen.</source>
        <translation>The sound input &quot;%1&quot; stopped (%2): the port reads silence until it is opened again.</translation>
    </message>
    <message>
        <source>to na port připojit nelze; použijte hive, tone:HZ, wav:FILE, audio, serial, zařízení jako /dev/ttyUSB0, nebo none</source>
        <translation>not something that can hang on a port; use hive, tone:HZ, wav:FILE, audio, serial, a device such as /dev/ttyUSB0, or none</translation>
    </message>
    <message>
        <source>Co je připojeno na COM%1: hive (simulovaný úl; hive:SEED pro jiné včelstvo), tone:HZ (čistý tón), wav:FILE (nahrávka WAV přehrávaná dokola), audio (výchozí vstup zvukové karty; audio:INPUT pro jiný, podle jeho id nebo začátku popisu, viz --list-audio), serial (skutečný port, %2), zařízení jako /dev/ttyUSB0, nebo none. Výchozí: %3.</source>
        <translation>What hangs on COM%1: hive (the simulated hive; hive:SEED for another colony), tone:HZ (a pure tone), wav:FILE (a WAV recording played in a loop), audio (the sound card&apos;s default input; audio:INPUT for another, by its id or the beginning of its description, see --list-audio), serial (the real port, %2), a device such as /dev/ttyUSB0, or none. Default: %3.</translation>
    </message>
    <message>
        <source>Vypsat zvukové vstupy (id, pak popis), které audio:INPUT může jmenovat, a skončit.</source>
        <translation>Print the sound inputs (id, then description) that audio:INPUT can name, and exit.</translation>
    </message>
    <message>
        <source>Žádný zvukový vstup není k dispozici (neběží zvukový server, nebo nemá žádný vstup).</source>
        <translation>No sound input is available (no sound server is running, or it has no input).</translation>
    </message>
    <message>
        <source>(výchozí)</source>
        <translation>(default)</translation>
    </message>
    <message>
        <source>není zadáno zařízení; použijte serial pro obvyklé zařízení portu (%1) nebo serial:DEVICE, například serial:/dev/ttyUSB0</source>
        <translation>no device named; use serial for the port&apos;s usual device (%1) or serial:DEVICE, such as serial:/dev/ttyUSB0</translation>
    </message>
    <message>
        <source>není to obyčejný soubor (zařízení ani rouru nelze přehrát)</source>
        <translation>it is not a regular file (a device or a pipe cannot be played)</translation>
    </message>
    <message>
        <source>je příliš dlouhý (vzorků %1, %2 min %3 s při %4 Hz); přehraje se nejvýše %5 vzorků na kanál, %6 minut při 44100 Hz: vystřihněte kratší úsek</source>
        <translation>it is too long (%1 samples, %2 min %3 s at %4 Hz); at most %5 samples per channel are played, %6 minutes at 44100 Hz: cut a shorter piece</translation>
    </message>
    <message>
        <source>Sériový port COM%1 (%2) se otevřel, ale jeho řídicí linku %3 nelze použít: %4.

Analyzér běží dál, ale z tohoto portu nečte žádný signál. Převodník potřebuje port s linkami RTS, DTR a DSR (skutečný sériový port nebo převodník, který je má), stále připojený.</source>
        <translation>The serial port COM%1 (%2) opened, but its handshake line %3 cannot be used: %4.

The analyser goes on, but it reads no signal from this port. The converter needs a port with the RTS, DTR and DSR lines (a real serial port or an adapter that has them), still plugged in.</translation>
    </message>
    <message>
        <source>má %1 kanálů; přehraje se nejvýše %2</source>
        <translation>it has %1 channels; at most %2 are played</translation>
    </message>
    <message>
        <source>jeho vzorkovací kmitočet %1 Hz je mimo rozsah %2 až %3 Hz, který zaznamenávají skutečné přístroje</source>
        <translation>its sample rate of %1 Hz is outside the %2 to %3 Hz that real recorders use</translation>
    </message>
    <message>
        <source>Zvukový vstup nelze otevřít: %1. Port čte ticho; modul patří k programu, nainstalujte program znovu.</source>
        <translation>The sound input cannot be opened: %1. The port reads silence; the module belongs to the program, install the program again.</translation>
    </message>
</context>
<context>
    <name>journalwindow::JournalWindow</name>
    <message>
        <source>Deník včelstev</source>
        <translation>Colony journal</translation>
    </message>
    <message>
        <source>&amp;Včelstva</source>
        <translation>&amp;Colonies</translation>
    </message>
    <message>
        <source>Včelstvo</source>
        <translation>Colony</translation>
    </message>
    <message>
        <source>Záznamů</source>
        <translation>Entries</translation>
    </message>
    <message>
        <source>První (UTC)</source>
        <translation>First (UTC)</translation>
    </message>
    <message>
        <source>Poslední (UTC)</source>
        <translation>Last (UTC)</translation>
    </message>
    <message>
        <source>Poslední den</source>
        <translation>Last day</translation>
    </message>
    <message>
        <source>Poslední týden</source>
        <translation>Last week</translation>
    </message>
    <message>
        <source>Poslední měsíc</source>
        <translation>Last month</translation>
    </message>
    <message>
        <source>Vše</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Mezi daty</source>
        <translation>Between dates</translation>
    </message>
    <message>
        <source>&amp;Období:</source>
        <translation>&amp;Period:</translation>
    </message>
    <message>
        <source>&amp;Od:</source>
        <translation>&amp;From:</translation>
    </message>
    <message>
        <source>&amp;Do:</source>
        <translation>&amp;To:</translation>
    </message>
    <message>
        <source>&amp;Pásma (Hz):</source>
        <translation>&amp;Bands (Hz):</translation>
    </message>
    <message>
        <source>Spektra v &amp;dB</source>
        <translation>Spectra in &amp;dB</translation>
    </message>
    <message>
        <source>&amp;Zrušit vybraná spektra</source>
        <translation>C&amp;lear the picked spectra</translation>
    </message>
    <message>
        <source>Uložit graf…</source>
        <translation>Save plot…</translation>
    </message>
    <message>
        <source>frekvence [Hz]</source>
        <translation>frequency [Hz]</translation>
    </message>
    <message>
        <source>čas (UTC)</source>
        <translation>time (UTC)</translation>
    </message>
    <message>
        <source>nejsilnější maximum [Hz]</source>
        <translation>strongest maximum [Hz]</translation>
    </message>
    <message>
        <source>&amp;Soubor</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>Export do &amp;CSV…</source>
        <translation>Export to &amp;CSV…</translation>
    </message>
    <message>
        <source>Export do CSV po &amp;řádcích…</source>
        <translation>Export to CSV, &amp;long layout…</translation>
    </message>
    <message>
        <source>Uložit &amp;spektra…</source>
        <translation>Save the &amp;spectra…</translation>
    </message>
    <message>
        <source>Uložit t&amp;rendy…</source>
        <translation>Save the &amp;trends…</translation>
    </message>
    <message>
        <source>&amp;Zavřít</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>&amp;Období</source>
        <translation>&amp;Period</translation>
    </message>
    <message>
        <source>Poslední &amp;den</source>
        <translation>Last &amp;day</translation>
    </message>
    <message>
        <source>Poslední &amp;týden</source>
        <translation>Last &amp;week</translation>
    </message>
    <message>
        <source>Poslední &amp;měsíc</source>
        <translation>Last &amp;month</translation>
    </message>
    <message>
        <source>&amp;Vše</source>
        <translation>&amp;All</translation>
    </message>
    <message>
        <source>Mezi &amp;daty</source>
        <translation>&amp;Between dates</translation>
    </message>
    <message>
        <source>Deník %1 zatím neexistuje; okno čeká, až do něj někdo zapíše.</source>
        <translation>The journal %1 does not exist yet; the window waits until something is written to it.</translation>
    </message>
    <message>
        <source>%1 – počet záznamů: %2</source>
        <translation>%1 – entries: %2</translation>
    </message>
    <message>
        <source>Vyberte včelstvo v seznamu.</source>
        <translation>Select a colony in the list.</translation>
    </message>
    <message>
        <source>velikost</source>
        <translation>magnitude</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>%1, referenční (%2)</source>
        <translation>%1, reference (%2)</translation>
    </message>
    <message>
        <source>Kurzor: najeďte myší na spektra.</source>
        <translation>Cursor: move the mouse over the spectra.</translation>
    </message>
    <message>
        <source>Kurzor: %1 Hz, %2 dB (%3)</source>
        <translation>Cursor: %1 Hz, %2 dB (%3)</translation>
    </message>
    <message>
        <source>Kurzor: %1 Hz, velikost %2 (%3)</source>
        <translation>Cursor: %1 Hz, magnitude %2 (%3)</translation>
    </message>
    <message>
        <source>%1–%2 Hz</source>
        <translation>%1–%2 Hz</translation>
    </message>
    <message>
        <source>nejsilnější maximum</source>
        <translation>strongest maximum</translation>
    </message>
    <message>
        <source>Soubor %1 nelze zapsat.</source>
        <translation>The file %1 cannot be written.</translation>
    </message>
    <message>
        <source>Graf lze uložit jako PNG, SVG nebo PDF (%1).</source>
        <translation>A plot is saved as PNG, SVG or PDF (%1).</translation>
    </message>
    <message>
        <source>Export do CSV</source>
        <translation>Export to CSV</translation>
    </message>
    <message>
        <source>CSV (*.csv)</source>
        <translation>CSV (*.csv)</translation>
    </message>
    <message>
        <source>Uloženo do %1.</source>
        <translation>Saved to %1.</translation>
    </message>
    <message>
        <source>Uložit graf</source>
        <translation>Save plot</translation>
    </message>
    <message>
        <source>PNG (*.png);;SVG (*.svg);;PDF (*.pdf)</source>
        <translation>PNG (*.png);;SVG (*.svg);;PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Deník %1 neodpovídá… Okno ukazuje, co už načetlo, a zkouší to dál.</source>
        <translation>The journal %1 does not answer… The window shows what it has read and keeps trying.</translation>
    </message>
    <message>
        <source>Soubor %1 nelze zapsat (%2).</source>
        <translation>The file %1 cannot be written (%2).</translation>
    </message>
    <message>
        <source>Pásma trendů v Hz, např. 100-300, 300-500, 500-700.</source>
        <translation>The trends&apos; bands in Hz, e.g. 100-300, 300-500, 500-700.</translation>
    </message>
    <message>
        <source>Pásma nelze přečíst: zapište je jako 100-300, 300-500, 500-700.</source>
        <translation>The bands cannot be read: write them as 100-300, 300-500, 500-700.</translation>
    </message>
    <message>
        <source>Kliknutím do tepelné mapy vyberete záznam do spekter, čárkovaná čára je referenční záznam („Uložit záznam“).
Barevné pruhy nahoře jsou události včelstva: najetím myší je přečtete, kliknutím vyberete jejich záznamy.
Kolečko a tažení v mapě mění frekvence, na časové ose čas; Shift a tažení přiblíží výřez; Ctrl+0 vrátí celé období.
Úrovně jsou v dB vůči velikosti 1 (složka spektra před zesílením výstupu).</source>
        <translation>Click the heat map to pick an entry for the spectra; a dashed line is a reference entry (&quot;Save reference&quot;).
The coloured strips along the top are the colony&apos;s events: hover to read one, click to pick its entries.
The wheel and a drag in the map move the frequencies, on the time axis the time; Shift and a drag zoom into a box; Ctrl+0 shows the whole period again.
Levels are in dB relative to a magnitude of 1 (a spectrum component before the output gain).</translation>
    </message>
    <message>
        <source>Obnovit zobrazení</source>
        <translation>Reset view</translation>
    </message>
    <message>
        <source>úroveň pásma [dB vůči velikosti 1]</source>
        <translation>band level [dB re magnitude 1]</translation>
    </message>
    <message>
        <source>d. M.</source>
        <extracomment>A date on the time axis (QDateTime format); the time goes above it.</extracomment>
        <translation>MMM d</translation>
    </message>
    <message>
        <source>cs_CZ</source>
        <translation>en_US</translation>
    </message>
    <message>
        <source>Uložit &amp;tepelnou mapu…</source>
        <translation>Save the &amp;heat map…</translation>
    </message>
    <message>
        <source>&amp;Zobrazení</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>&amp;Obnovit zobrazení</source>
        <translation>&amp;Reset view</translation>
    </message>
    <message>
        <source>úroveň [dB vůči velikosti 1]</source>
        <translation>level [dB re magnitude 1]</translation>
    </message>
    <message>
        <source>včelstvo %1
f [Hz]</source>
        <translation>colony %1
f [Hz]</translation>
    </message>
    <message>
        <source>včelstvo %1
f bez kalibrace</source>
        <translation>colony %1
f, not calibrated</translation>
    </message>
    <message>
        <source>včelstvo %1
f [Hz], část bez kalibrace</source>
        <translation>colony %1
f [Hz], partly not calibrated</translation>
    </message>
    <message>
        <source>Kurzor: najeďte myší na tepelnou mapu.</source>
        <translation>Cursor: move the mouse over the heat map.</translation>
    </message>
    <message>
        <source>, frekvence bez kalibrace</source>
        <translation>, frequencies not calibrated</translation>
    </message>
    <message>
        <source> (záznam č. %1)</source>
        <translation> (entry %1)</translation>
    </message>
    <message>
        <source>%1, referenční %2</source>
        <translation>%1, reference %2</translation>
    </message>
    <message>
        <source>Kurzor: referenční záznam %1 (včelstvo %2), kliknutím jej vyberete do spekter.</source>
        <translation>Cursor: reference entry %1 (colony %2); click to pick it for the spectra.</translation>
    </message>
    <message>
        <source>Kurzor: %1, %2 Hz, bez záznamu (včelstvo %3)</source>
        <translation>Cursor: %1, %2 Hz, no entry (colony %3)</translation>
    </message>
    <message>
        <source>Kurzor: %1, %2 Hz, %3 dB (včelstvo %4)</source>
        <translation>Cursor: %1, %2 Hz, %3 dB (colony %4)</translation>
    </message>
    <message>
        <source>Kurzor: %1</source>
        <translation>Cursor: %1</translation>
    </message>
    <message>
        <source>Kurzor: %1, %2: %3 Hz</source>
        <translation>Cursor: %1, %2: %3 Hz</translation>
    </message>
    <message>
        <source>Kurzor: %1, %2: %3 dB</source>
        <translation>Cursor: %1, %2: %3 dB</translation>
    </message>
    <message>
        <source>včelstvo %1</source>
        <translation>colony %1</translation>
    </message>
    <message>
        <source>Kurzor: najeďte myší na trendy.</source>
        <translation>Cursor: move the mouse over the trends.</translation>
    </message>
    <message>
        <source>Tepelná mapa</source>
        <translation>Heat map</translation>
    </message>
    <message>
        <source>Spektra</source>
        <translation>Spectra</translation>
    </message>
    <message>
        <source>Trendy</source>
        <translation>Trends</translation>
    </message>
    <message>
        <source>včelstva %1</source>
        <translation>colonies %1</translation>
    </message>
    <message>
        <source>%1 – %2 – %3 až %4 (UTC)</source>
        <translation>%1 – %2 – %3 to %4 (UTC)</translation>
    </message>
    <message>
        <source>&amp;Události:</source>
        <translation>&amp;Events:</translation>
    </message>
    <message>
        <source>%1  %2  %3 – %4</source>
        <translation>%1  %2  %3 – %4</translation>
    </message>
    <message>
        <source> Kliknutím vyberete její záznamy do spekter.</source>
        <translation> Click to pick its entries for the spectra.</translation>
    </message>
    <message>
        <source> (trvá)</source>
        <translation> (ongoing)</translation>
    </message>
    <message>
        <source>Kurzor: událost %1 (včelstvo %2), %3 UTC: %4</source>
        <translation>Cursor: event %1 (colony %2), %3 UTC: %4</translation>
    </message>
    <message>
        <source>událost %1</source>
        <translation>event %1</translation>
    </message>
</context>
<context>
    <name>p1::TForm1</name>
    <message>
        <source>Zvukový záznam</source>
        <translation>Sound recording</translation>
    </message>
    <message>
        <source>Spektrální analyzér</source>
        <translation>Spectrum Analyser</translation>
    </message>
    <message>
        <source>Záznam</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Maximum:</source>
        <translation>Maximum:</translation>
    </message>
    <message>
        <source>Kalibrace 50Hz</source>
        <translation>Calibrate 50Hz</translation>
    </message>
    <message>
        <source>Délka záznamu </source>
        <translation>Record length </translation>
    </message>
    <message>
        <source>START</source>
        <translation>START</translation>
    </message>
    <message>
        <source>Stop záznam</source>
        <translation>Stop record</translation>
    </message>
    <message>
        <source>Citlivost vstupu</source>
        <translation>Sensitivity</translation>
    </message>
    <message>
        <source>Zesílení výstupu</source>
        <translation>Output gain</translation>
    </message>
    <message>
        <source>Šířka spektra</source>
        <translation>Bandwidth</translation>
    </message>
    <message>
        <source>Uložit křivku</source>
        <translation>Save curve</translation>
    </message>
    <message>
        <source>Načíst křivku</source>
        <translation>Load curve</translation>
    </message>
    <message>
        <source>KONEC</source>
        <translation>QUIT</translation>
    </message>
    <message>
        <source>Šířka vyhlazení</source>
        <translation>Smoothing</translation>
    </message>
    <message>
        <source>Včelstvo</source>
        <translation>Colony</translation>
    </message>
    <message>
        <source>Uložit záznam</source>
        <translation>Save reference</translation>
    </message>
    <message>
        <source>COM 1</source>
        <translation>COM 1</translation>
    </message>
    <message>
        <source>COM 2</source>
        <translation>COM 2</translation>
    </message>
    <message>
        <source>Frekvenční spektrum </source>
        <translation>Frequency spectrum </translation>
    </message>
    <message>
        <source>Obrázek nelze uložit do %1: %2</source>
        <translation>Cannot save the picture to %1: %2</translation>
    </message>
    <message>
        <source>Nastavení nelze uložit do souboru %1:
%2

Zavřít program bez uložení nastavení?</source>
        <translation>The settings cannot be saved to the file %1:
%2

Close the program without saving the settings?</translation>
    </message>
</context>
<context>
    <name>ui</name>
    <message>
        <source>Neznámá chyba</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>Spektrální analyzér</source>
        <translation>Spectrum Analyser</translation>
    </message>
</context>
<context>
    <name>ui::AskYesNo</name>
    <message>
        <source>Ano</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Ne</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>ui::TPictureDialog</name>
    <message>
        <source>Všechny obrázky (%1)</source>
        <translation>All pictures (%1)</translation>
    </message>
    <message>
        <source>Bitmapy</source>
        <translation>Bitmaps</translation>
    </message>
    <message>
        <source>Ikony</source>
        <translation>Icons</translation>
    </message>
    <message>
        <source>Obrázky PNG</source>
        <translation>PNG pictures</translation>
    </message>
    <message>
        <source>Obrázky JPEG</source>
        <translation>JPEG pictures</translation>
    </message>
    <message>
        <source>Obrázky GIF</source>
        <translation>GIF pictures</translation>
    </message>
    <message>
        <source>Metasoubory</source>
        <translation>Metafiles</translation>
    </message>
    <message>
        <source>Všechny soubory (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>Bitmapy (*.bmp)</source>
        <translation>Bitmaps (*.bmp)</translation>
    </message>
</context>
</TS>
