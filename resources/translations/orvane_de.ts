<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>Localizable</name>
    <message>
        <source>15 minutes</source>
        <translation>15 Minuten</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 Minuten</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 Stunde</translation>
    </message>
    <message>
        <source>2 hours</source>
        <translation>2 Stunden</translation>
    </message>
    <message>
        <source>4 hours</source>
        <translation>4 Stunden</translation>
    </message>
    <message>
        <source>8 hours</source>
        <translation>8 Stunden</translation>
    </message>
    <message>
        <source>Until turned off</source>
        <translation>Bis zum Ausschalten</translation>
    </message>
    <message>
        <source>Until you turn it off</source>
        <translation>Bis du es ausschaltest</translation>
    </message>
    <message>
        <source>%@ remaining</source>
        <translation>noch %@</translation>
    </message>
    <message>
        <source>Choose a positive, finite session duration.</source>
        <translation>Wähle eine positive, endliche Sitzungsdauer.</translation>
    </message>
    <message>
        <source>macOS could not start the awake session (%d).</source>
        <translation>macOS konnte die Wach-Sitzung nicht starten (%d).</translation>
    </message>
    <message>
        <source>The system could not start the awake session (%d).</source>
        <translation>Das System konnte die Wach-Sitzung nicht starten (%d).</translation>
    </message>
    <message>
        <source>Agent control unavailable: %@</source>
        <translation>Agentensteuerung nicht verfügbar: %@</translation>
    </message>
    <message>
        <source>Ready when you are</source>
        <translation>Bereit, wenn du es bist</translation>
    </message>
    <message>
        <source>Your Mac is awake</source>
        <translation>Dein Mac bleibt wach</translation>
    </message>
    <message>
        <source>Your computer is awake</source>
        <translation>Dein Computer bleibt wach</translation>
    </message>
    <message>
        <source>Keep Mac awake</source>
        <translation>Mac wach halten</translation>
    </message>
    <message>
        <source>Keep computer awake</source>
        <translation>Computer wach halten</translation>
    </message>
    <message>
        <source>End session</source>
        <translation>Sitzung beenden</translation>
    </message>
    <message>
        <source>Keep awake for</source>
        <translation>Wach halten für</translation>
    </message>
    <message>
        <source>Changing the duration restarts the timer.</source>
        <translation>Eine neue Dauer startet den Timer neu.</translation>
    </message>
    <message>
        <source>Keep display awake</source>
        <translation>Bildschirm wach halten</translation>
    </message>
    <message>
        <source>Mac stays awake. Display can rest.</source>
        <translation>Der Mac bleibt wach. Der Bildschirm darf ruhen.</translation>
    </message>
    <message>
        <source>Computer stays awake. Display can rest.</source>
        <translation>Der Computer bleibt wach. Der Bildschirm darf ruhen.</translation>
    </message>
    <message>
        <source>Mac and display stay awake.</source>
        <translation>Mac und Bildschirm bleiben wach.</translation>
    </message>
    <message>
        <source>Computer and display stay awake.</source>
        <translation>Computer und Bildschirm bleiben wach.</translation>
    </message>
    <message>
        <source>Agent setup</source>
        <translation>Agenten einrichten</translation>
    </message>
    <message>
        <source>Let local agents start, stop, and schedule awake sessions.</source>
        <translation>Lass lokale Agenten Wachsitzungen starten, beenden und planen.</translation>
    </message>
    <message>
        <source>Copy MCP configuration</source>
        <translation>MCP-Konfiguration kopieren</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Kopiert</translation>
    </message>
    <message>
        <source>Add this configuration to your agent’s MCP settings.</source>
        <translation>Füge diese Konfiguration in die MCP-Einstellungen deines Agenten ein.</translation>
    </message>
    <message>
        <source>Keep this app open. Schedules cannot wake your Mac. Turning access off clears pending schedules.</source>
        <translation>Lass diese App geöffnet. Zeitpläne können deinen Mac nicht aufwecken. Wird der Zugriff ausgeschaltet, werden ausstehende Zeitpläne gelöscht.</translation>
    </message>
    <message>
        <source>Keep this app open. Schedules cannot wake your computer. Turning access off clears pending schedules.</source>
        <translation>Lass diese App geöffnet. Zeitpläne können deinen Computer nicht aufwecken. Wird der Zugriff ausgeschaltet, werden ausstehende Zeitpläne gelöscht.</translation>
    </message>
    <message>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <source>A little coffee for your Mac.</source>
        <translation>Ein kleiner Kaffee für deinen Mac.</translation>
    </message>
    <message>
        <source>A little coffee for your computer.</source>
        <translation>Ein kleiner Kaffee für deinen Computer.</translation>
    </message>
    <message>
        <source>Keeps your Mac from idle sleep so local tasks can keep working. Closing the lid, choosing Sleep, low battery, or thermal protection can still put it to sleep. AI services may have their own timeouts and limits.</source>
        <translation>Hält deinen Mac vom Ruhezustand bei Inaktivität ab, damit lokale Aufgaben weiterlaufen. Zuklappen, „Ruhezustand“, ein schwacher Akku oder der Überhitzungsschutz können ihn trotzdem schlafen legen. KI-Dienste können eigene Zeitlimits und Grenzen haben.</translation>
    </message>
    <message>
        <source>Keeps your computer from idle sleep so local tasks can keep working. Closing the lid, choosing Sleep, low battery, or thermal protection can still put it to sleep. AI services may have their own timeouts and limits.</source>
        <translation>Hält deinen Computer vom Ruhezustand bei Inaktivität ab, damit lokale Aufgaben weiterlaufen. Zuklappen, „Ruhezustand“, ein schwacher Akku oder der Überhitzungsschutz können ihn trotzdem schlafen legen. KI-Dienste können eigene Zeitlimits und Grenzen haben.</translation>
    </message>
    <message>
        <source>Private by design</source>
        <translation>Privat von Grund auf</translation>
    </message>
    <message>
        <source>No accounts, ads, or analytics. Preferences stay on this Mac. The updater connects to our update server to check for and download signed releases. Standard server request logs may include your IP address. The app does not read your files, prompts, or AI conversations.</source>
        <translation>Keine Konten, keine Werbung, keine Analyse. Einstellungen bleiben auf diesem Mac. Die Aktualisierung verbindet sich mit unserem Update-Server, um signierte Versionen zu suchen und zu laden. Übliche Server-Protokolle können deine IP-Adresse enthalten. Die App liest weder deine Dateien noch Prompts oder KI-Unterhaltungen.</translation>
    </message>
    <message>
        <source>No accounts, ads, or analytics. Preferences stay on this computer. The updater connects to our update server to check for and download signed releases. Standard server request logs may include your IP address. The app does not read your files, prompts, or AI conversations.</source>
        <translation>Keine Konten, keine Werbung, keine Analyse. Einstellungen bleiben auf diesem Computer. Die Aktualisierung verbindet sich mit unserem Update-Server, um signierte Versionen zu suchen und zu laden. Übliche Server-Protokolle können deine IP-Adresse enthalten. Die App liest weder deine Dateien noch Prompts oder KI-Unterhaltungen.</translation>
    </message>
    <message>
        <source>Update &amp; privacy information</source>
        <translation>Informationen zu Updates &amp; Datenschutz</translation>
    </message>
    <message>
        <source>Direct download edition</source>
        <translation>Ausgabe zum direkten Download</translation>
    </message>
    <message>
        <source>Package manager edition: updates come from your package manager</source>
        <translation>Ausgabe der Paketverwaltung: Updates kommen über deine Paketverwaltung</translation>
    </message>
    <message>
        <source>Version %@ · </source>
        <translation>Version %@ · </translation>
    </message>
    <message>
        <source>Agent control</source>
        <translation>Agentensteuerung</translation>
    </message>
    <message>
        <source>Codex, Claude Code &amp; more</source>
        <translation>Codex, Claude Code &amp; mehr</translation>
    </message>
    <message>
        <source>Allow agent control</source>
        <translation>Agentensteuerung erlauben</translation>
    </message>
    <message>
        <source>Scheduled</source>
        <translation>Geplant</translation>
    </message>
    <message>
        <source>Keep awake · %@</source>
        <translation>Wach halten · %@</translation>
    </message>
    <message>
        <source>Cancel schedule</source>
        <translation>Zeitplan aufheben</translation>
    </message>
    <message>
        <source>Cancel schedule: %@, %@</source>
        <translation>Zeitplan aufheben: %@, %@</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>About &amp; privacy</source>
        <translation>Über &amp; Datenschutz</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Launch at login</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Start a session on launch</source>
        <translation>Beim Start eine Sitzung beginnen</translation>
    </message>
    <message>
        <source>Open Login Items</source>
        <translation>Anmeldeobjekte öffnen</translation>
    </message>
    <message>
        <source>Open Autostart Folder</source>
        <translation>Autostart-Ordner öffnen</translation>
    </message>
    <message>
        <source>Nothing could open the autostart folder %@.</source>
        <translation>Kein Programm konnte den Autostart-Ordner %@ öffnen.</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Updates</translation>
    </message>
    <message>
        <source>Check automatically</source>
        <translation>Automatisch suchen</translation>
    </message>
    <message>
        <source>Install automatically</source>
        <translation>Automatisch installieren</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Nach Updates suchen …</translation>
    </message>
    <message>
        <source>Update ready. Waiting for your session to end.</source>
        <translation>Update bereit. Es wartet auf das Ende deiner Sitzung.</translation>
    </message>
    <message>
        <source>Updates install after your session ends.</source>
        <translation>Updates werden nach dem Ende deiner Sitzung installiert.</translation>
    </message>
    <message>
        <source>Allow Orvane in System Settings → Login Items.</source>
        <translation>Erlaube Orvane in den Systemeinstellungen → Anmeldeobjekte.</translation>
    </message>
    <message>
        <source>Orvane&apos;s autostart entry is turned off in your desktop&apos;s startup settings.</source>
        <translation>Der Autostart-Eintrag von Orvane ist in den Starteinstellungen deines Desktops ausgeschaltet.</translation>
    </message>
    <message>
        <source>Open Orvane</source>
        <translation>Orvane öffnen</translation>
    </message>
    <message>
        <source>Orvane on</source>
        <translation>Orvane an</translation>
    </message>
    <message>
        <source>Orvane off</source>
        <translation>Orvane aus</translation>
    </message>
    <message>
        <source>Mac awake · %@. Click to stop. Right-click for controls.</source>
        <translation>Mac wach · %@. Klicken zum Beenden. Rechtsklick für die Steuerung.</translation>
    </message>
    <message>
        <source>Computer awake · %@. Click to stop. Right-click for controls.</source>
        <translation>Computer wach · %@. Klicken zum Beenden. Rechtsklick für die Steuerung.</translation>
    </message>
    <message>
        <source>Orvane off. Click to keep awake. Right-click for controls.</source>
        <translation>Orvane aus. Klicken, um wach zu halten. Rechtsklick für die Steuerung.</translation>
    </message>
    <message>
        <source>Mac awake · %@. Click to stop. Middle-click or Ctrl+click for controls.</source>
        <translation>Mac wach · %@. Klicken zum Beenden. Mittelklick oder Strg+Klick für die Steuerung.</translation>
    </message>
    <message>
        <source>Computer awake · %@. Click to stop. Middle-click or Ctrl+click for controls.</source>
        <translation>Computer wach · %@. Klicken zum Beenden. Mittelklick oder Strg+Klick für die Steuerung.</translation>
    </message>
    <message>
        <source>Orvane off. Click to keep awake. Middle-click or Ctrl+click for controls.</source>
        <translation>Orvane aus. Klicken, um wach zu halten. Mittelklick oder Strg+Klick für die Steuerung.</translation>
    </message>
    <message>
        <source>The application’s location is unknown.</source>
        <translation>Der Ort der Anwendung ist unbekannt.</translation>
    </message>
    <message>
        <source>Could not create the folder %@.</source>
        <translation>Der Ordner %@ konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Could not write the login item: %@</source>
        <translation>Das Anmeldeobjekt konnte nicht geschrieben werden: %@</translation>
    </message>
    <message>
        <source>Could not remove the login item: %@</source>
        <translation>Das Anmeldeobjekt konnte nicht entfernt werden: %@</translation>
    </message>
    <message>
        <source>Updates couldn’t start: %@</source>
        <translation>Updates konnten nicht starten: %@</translation>
    </message>
    <message>
        <source>Update check failed. Your current version will keep working.</source>
        <translation>Die Suche nach Updates ist fehlgeschlagen. Deine aktuelle Version funktioniert weiter.</translation>
    </message>
    <message>
        <source>%@ of %@</source>
        <translation>%@ von %@</translation>
    </message>
    <message>
        <source>A new version of Orvane is available!</source>
        <translation>Eine neue Version von Orvane ist verfügbar!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Downloading Orvane %@…</source>
        <translation>Orvane %@ wird geladen …</translation>
    </message>
    <message>
        <source>If an awake session is running, the update installs when it ends.</source>
        <translation>Läuft eine Wach-Sitzung, wird das Update nach ihrem Ende installiert.</translation>
    </message>
    <message>
        <source>Install and Relaunch</source>
        <translation>Installieren und neu starten</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Später</translation>
    </message>
    <message>
        <source>No release notes were provided.</source>
        <translation>Es wurden keine Versionshinweise angegeben.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Open the release notes</source>
        <translation>Versionshinweise öffnen</translation>
    </message>
    <message>
        <source>Orvane %@ is currently the newest version available.</source>
        <translation>Orvane %@ ist derzeit die neueste verfügbare Version.</translation>
    </message>
    <message>
        <source>Orvane %@ is now available—you have %@. Would you like to install it now?</source>
        <translation>Orvane %@ ist jetzt verfügbar – du hast %@. Möchtest du es jetzt installieren?</translation>
    </message>
    <message>
        <source>Orvane cannot replace itself at %@: the location is not writable.</source>
        <translation>Orvane kann sich unter %@ nicht ersetzen: Der Ort ist nicht beschreibbar.</translation>
    </message>
    <message>
        <source>Orvane was installed as a Flatpak. Update it with Flatpak or your software center.</source>
        <translation>Orvane wurde als Flatpak installiert. Aktualisiere es mit Flatpak oder deiner Softwareverwaltung.</translation>
    </message>
    <message>
        <source>Orvane was installed as a Snap. Update it with snap or your software center.</source>
        <translation>Orvane wurde als Snap installiert. Aktualisiere es mit snap oder deiner Softwareverwaltung.</translation>
    </message>
    <message>
        <source>Orvane was installed by your system’s package manager. Update it with the package manager.</source>
        <translation>Orvane wurde mit der Paketverwaltung deines Systems installiert. Aktualisiere es mit der Paketverwaltung.</translation>
    </message>
    <message>
        <source>Release Notes:</source>
        <translation>Versionshinweise:</translation>
    </message>
    <message>
        <source>Skip This Version</source>
        <translation>Diese Version überspringen</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>Softwareaktualisierung</translation>
    </message>
    <message>
        <source>The update could not be installed: %@</source>
        <translation>Das Update konnte nicht installiert werden: %@</translation>
    </message>
    <message>
        <source>The update could not be saved: %@</source>
        <translation>Das Update konnte nicht gespeichert werden: %@</translation>
    </message>
    <message>
        <source>The update ended before it was complete.</source>
        <translation>Das Update brach ab, bevor es vollständig war.</translation>
    </message>
    <message>
        <source>The update feed is not valid: %@</source>
        <translation>Der Update-Feed ist ungültig: %@</translation>
    </message>
    <message>
        <source>The update feed must be an HTTPS address.</source>
        <translation>Der Update-Feed muss eine HTTPS-Adresse sein.</translation>
    </message>
    <message>
        <source>The update is larger than announced.</source>
        <translation>Das Update ist größer als angekündigt.</translation>
    </message>
    <message>
        <source>The update server could not be reached: %@</source>
        <translation>Der Update-Server war nicht erreichbar: %@</translation>
    </message>
    <message>
        <source>The update server did not use a secure connection.</source>
        <translation>Der Update-Server hat keine sichere Verbindung verwendet.</translation>
    </message>
    <message>
        <source>The update server stopped sending data.</source>
        <translation>Der Update-Server hat aufgehört, Daten zu senden.</translation>
    </message>
    <message>
        <source>The update was cancelled.</source>
        <translation>Das Update wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The update was installed, but Orvane could not be started again.</source>
        <translation>Das Update wurde installiert, aber Orvane konnte nicht neu gestartet werden.</translation>
    </message>
    <message>
        <source>The update’s signature is not valid, so it was deleted.</source>
        <translation>Die Signatur des Updates ist ungültig, daher wurde es gelöscht.</translation>
    </message>
    <message>
        <source>This copy of Orvane cannot update itself.</source>
        <translation>Diese Kopie von Orvane kann sich nicht selbst aktualisieren.</translation>
    </message>
    <message>
        <source>This is an important update.</source>
        <translation>Dies ist ein wichtiges Update.</translation>
    </message>
    <message>
        <source>Update Error</source>
        <translation>Fehler beim Aktualisieren</translation>
    </message>
    <message>
        <source>You’re up to date!</source>
        <translation>Du bist auf dem neuesten Stand!</translation>
    </message>
    <message>
        <source>You’re up to date.</source>
        <translation>Du bist auf dem neuesten Stand.</translation>
    </message>
    <message>
        <source>the application in the package is not executable</source>
        <translation>die Anwendung im Paket ist nicht ausführbar</translation>
    </message>
    <message>
        <source>the package does not contain the application</source>
        <translation>das Paket enthält die Anwendung nicht</translation>
    </message>
    <message>
        <source>too many redirects</source>
        <translation>zu viele Weiterleitungen</translation>
    </message>
    <message>
        <source>No update feed is configured.</source>
        <translation>Es ist kein Update-Feed eingerichtet.</translation>
    </message>
    <message>
        <source>No key for verifying updates is configured.</source>
        <translation>Es ist kein Schlüssel zum Prüfen von Updates eingerichtet.</translation>
    </message>
    <message>
        <source>The key for verifying updates is not valid.</source>
        <translation>Der Schlüssel zum Prüfen von Updates ist ungültig.</translation>
    </message>
    <message>
        <source>Could not create the folder %@: %@</source>
        <translation>Der Ordner %@ konnte nicht erstellt werden: %@</translation>
    </message>
    <message>
        <source>Could not open the folder %@: %@</source>
        <translation>Der Ordner %@ konnte nicht geöffnet werden: %@</translation>
    </message>
    <message>
        <source>The folder %@ is a symbolic link; refusing to use it.</source>
        <translation>Der Ordner %@ ist ein symbolischer Link und wird nicht verwendet.</translation>
    </message>
    <message>
        <source>%@ exists but is not a folder.</source>
        <translation>%@ existiert, ist aber kein Ordner.</translation>
    </message>
    <message>
        <source>The folder %@ belongs to another user; refusing to use it.</source>
        <translation>Der Ordner %@ gehört einem anderen Benutzer und wird nicht verwendet.</translation>
    </message>
    <message>
        <source>Could not restrict the folder %@ to its owner: %@</source>
        <translation>Der Ordner %@ konnte nicht auf seinen Besitzer beschränkt werden: %@</translation>
    </message>
    <message>
        <source>Could not write the request file %@: %@</source>
        <translation>Die Anfragedatei %@ konnte nicht geschrieben werden: %@</translation>
    </message>
    <message>
        <source>The folder %@ is no longer private to you; agent requests wait until only you can use it.</source>
        <translation>Der Ordner %@ ist nicht mehr nur dir zugänglich; Anfragen von Agenten warten, bis nur du ihn nutzen kannst.</translation>
    </message>
    <message>
        <source>The update feed is not valid for this system: %@</source>
        <translation>Der Update-Feed ist für dieses System nicht gültig: %@</translation>
    </message>
    <message>
        <source>The update feed’s signature for version %@ is not valid.</source>
        <translation>Die Signatur des Update-Feeds für Version %@ ist nicht gültig.</translation>
    </message>
    <message>
        <source>This copy of Orvane was not installed from a release archive; update it the way you installed it.</source>
        <translation>Diese Kopie von Orvane wurde nicht aus einem Release-Archiv installiert; aktualisiere sie so, wie du sie installiert hast.</translation>
    </message>
    <message>
        <source>Updates come from your package manager.</source>
        <translation>Updates kommen über deine Paketverwaltung.</translation>
    </message>
    <message>
        <source>the package is not a release archive</source>
        <translation>das Paket ist kein Release-Archiv</translation>
    </message>
    <message>
        <source>Orvane cannot start: its instance lock %@ cannot be used (%@).</source>
        <translation>Orvane kann nicht starten: seine Instanzsperre %@ ist nicht nutzbar (%@).</translation>
    </message>
    <message>
        <source>Orvane cannot start: its instance lock %@ is not a regular file.</source>
        <translation>Orvane kann nicht starten: seine Instanzsperre %@ ist keine reguläre Datei.</translation>
    </message>
    <message>
        <source>Orvane cannot start: its instance lock %@ belongs to another user.</source>
        <translation>Orvane kann nicht starten: seine Instanzsperre %@ gehört einem anderen Benutzer.</translation>
    </message>
    <message>
        <source>Some stored schedules could not be read, and their original could not be kept as %@: %@</source>
        <translation>Einige gespeicherte Zeitpläne konnten nicht gelesen werden, und ihr Original konnte nicht als %@ aufbewahrt werden: %@</translation>
    </message>
    <message>
        <source>Some stored schedules could not be read.</source>
        <translation>Einige gespeicherte Zeitpläne konnten nicht gelesen werden.</translation>
    </message>
    <message>
        <source>macOS could not keep the awake session (%d).</source>
        <translation>macOS konnte die Wach-Sitzung nicht aufrechterhalten (%d).</translation>
    </message>
    <message>
        <source>The system could not keep the awake session (%d).</source>
        <translation>Das System konnte die Wach-Sitzung nicht aufrechterhalten (%d).</translation>
    </message>
    <message>
        <source>The power service is away; the session goes on while it comes back.</source>
        <translation>Der Energiedienst ist nicht erreichbar; die Sitzung läuft weiter, bis er zurück ist.</translation>
    </message>
    <message>
        <source>Usage: %@</source>
        <translation>Aufruf: %@</translation>
    </message>
    <message>
        <source>put -- before the command, as in: orvane run -- make</source>
        <translation>-- vor den Befehl setzen, etwa: orvane run -- make</translation>
    </message>
    <message>
        <source>no command after --</source>
        <translation>kein Befehl nach --</translation>
    </message>
    <message>
        <source>unexpected --</source>
        <translation>unerwartetes --</translation>
    </message>
    <message>
        <source>--display and --no-display exclude each other</source>
        <translation>--display und --no-display schließen einander aus</translation>
    </message>
    <message>
        <source>--minutes needs a number</source>
        <translation>--minutes braucht eine Zahl</translation>
    </message>
    <message>
        <source>--minutes must be 15, 30, 60, 120, 240 or 480, not &apos;%@&apos;</source>
        <translation>--minutes muss 15, 30, 60, 120, 240 oder 480 sein, nicht „%@“</translation>
    </message>
    <message>
        <source>--client needs one of %@</source>
        <translation>--client braucht einen von %@</translation>
    </message>
    <message>
        <source>unknown client &apos;%@&apos;; use one of %@</source>
        <translation>unbekannter Client „%@“; einer von %@</translation>
    </message>
    <message>
        <source>unknown option &apos;%@&apos;</source>
        <translation>unbekannte Option „%@“</translation>
    </message>
    <message>
        <source>&apos;%@&apos; is not a duration; use 0 (until turned off), 15, 30, 60, 120, 240 or 480 minutes</source>
        <translation>„%@“ ist keine Dauer; 0 (bis zum Ausschalten), 15, 30, 60, 120, 240 oder 480 Minuten</translation>
    </message>
    <message>
        <source>missing ID (see orvane schedules)</source>
        <translation>ID fehlt (siehe orvane schedules)</translation>
    </message>
    <message>
        <source>&apos;%@&apos; is not a schedule id (see orvane schedules)</source>
        <translation>„%@“ ist keine Zeitplan-ID (siehe orvane schedules)</translation>
    </message>
    <message>
        <source>missing on or off</source>
        <translation>on oder off fehlt</translation>
    </message>
    <message>
        <source>the action must be on or off, not &apos;%@&apos;</source>
        <translation>die Aktion muss on oder off sein, nicht „%@“</translation>
    </message>
    <message>
        <source>missing TIME</source>
        <translation>TIME fehlt</translation>
    </message>
    <message>
        <source>&apos;%@&apos; is not a time; use HH:MM (local time) or RFC 3339 with a zone, such as 2026-06-01T22:00:00+02:00</source>
        <translation>„%@“ ist keine Zeit; HH:MM (Ortszeit) oder RFC 3339 mit Zone, etwa 2026-06-01T22:00:00+02:00</translation>
    </message>
    <message>
        <source>--minutes, --display and --no-display belong to schedule on</source>
        <translation>--minutes, --display und --no-display gehören zu schedule on</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%@&apos;</source>
        <translation>unerwartetes Argument „%@“</translation>
    </message>
    <message>
        <source>orvane: unknown command &apos;%@&apos;</source>
        <translation>orvane: unbekannter Befehl „%@“</translation>
    </message>
    <message>
        <source>Try &apos;orvane --help&apos; for the commands.</source>
        <translation>„orvane --help“ zeigt die Befehle.</translation>
    </message>
    <message>
        <source>Without --display or --no-display the session keeps the display as the panel&apos;s switch is set, and none of the panel&apos;s saved choices changes; with one of them the switch follows it. The panel&apos;s duration is never changed.</source>
        <translation>Ohne --display oder --no-display hält die Sitzung den Bildschirm so, wie der Schalter im Fenster steht, und keine gespeicherte Auswahl des Fensters ändert sich; mit einer der beiden Optionen folgt der Schalter ihr. Die Dauer im Fenster bleibt immer, wie sie ist.</translation>
    </message>
    <message>
        <source>Shows whether the computer is kept awake, until when, the last error and the next schedule.</source>
        <translation>Zeigt, ob der Computer wach gehalten wird, bis wann, den letzten Fehler und den nächsten Zeitplan.</translation>
    </message>
    <message>
        <source>Starts or restarts an awake session.</source>
        <translation>Startet eine Wach-Sitzung oder startet sie neu.</translation>
    </message>
    <message>
        <source>15, 30, 60, 120, 240 or 480, or 0 = until turned off (default 60)</source>
        <translation>15, 30, 60, 120, 240 oder 480, oder 0 = bis zum Ausschalten (Standard 60)</translation>
    </message>
    <message>
        <source>Ends the awake session; schedules stay.</source>
        <translation>Beendet die Wach-Sitzung; Zeitpläne bleiben.</translation>
    </message>
    <message>
        <source>Schedules turning the session on or off once, at TIME, and prints the schedule&apos;s id.</source>
        <translation>Plant einmaliges Ein- oder Ausschalten der Sitzung zur Zeit TIME und gibt die ID des Zeitplans aus.</translation>
    </message>
    <message>
        <source>HH:MM (its next occurrence, local time) or RFC 3339 with a zone, such as 2026-06-01T22:00:00+02:00</source>
        <translation>HH:MM (das nächste Mal, Ortszeit) oder RFC 3339 mit Zone, etwa 2026-06-01T22:00:00+02:00</translation>
    </message>
    <message>
        <source>schedule on: how long the session lasts: 15, 30, 60, 120, 240 or 480 (default 60)</source>
        <translation>schedule on: wie lange die Sitzung dauert: 15, 30, 60, 120, 240 oder 480 (Standard 60)</translation>
    </message>
    <message>
        <source>Without --display or --no-display the session keeps the display as the panel&apos;s switch is set when the schedule is made.</source>
        <translation>Ohne --display oder --no-display hält die Sitzung den Bildschirm so, wie der Schalter im Fenster beim Anlegen des Zeitplans steht.</translation>
    </message>
    <message>
        <source>Lists the pending schedules with their ids.</source>
        <translation>Listet die anstehenden Zeitpläne mit ihren IDs auf.</translation>
    </message>
    <message>
        <source>Cancels a pending schedule.</source>
        <translation>Bricht einen anstehenden Zeitplan ab.</translation>
    </message>
    <message>
        <source>the schedule&apos;s id, as orvane schedules shows it</source>
        <translation>die ID des Zeitplans, wie orvane schedules sie zeigt</translation>
    </message>
    <message>
        <source>Keeps the computer awake while COMMAND runs: starts a session if none is active, runs COMMAND, and afterwards ends the session if it is still the one it started.</source>
        <translation>Hält den Computer wach, solange COMMAND läuft: startet eine Sitzung, wenn keine aktiv ist, führt COMMAND aus und beendet danach die Sitzung, wenn es noch die selbst gestartete ist.</translation>
    </message>
    <message>
        <source>end the session after at most this long: 15, 30, 60, 120, 240 or 480 (default: when COMMAND ends)</source>
        <translation>die Sitzung spätestens nach so vielen Minuten beenden: 15, 30, 60, 120, 240 oder 480 (Standard: wenn COMMAND endet)</translation>
    </message>
    <message>
        <source>Prints the MCP server configuration that starts this copy of Orvane (its absolute path with --mcp), in the form the chosen agent client reads.</source>
        <translation>Gibt die MCP-Server-Konfiguration aus, die diese Kopie von Orvane startet (ihr absoluter Pfad mit --mcp), in der Form, die der gewählte Agent-Client liest.</translation>
    </message>
    <message>
        <source>claude, codex, vscode, cursor, gemini or generic (default: generic, the mcpServers form that the panel copies)</source>
        <translation>claude, codex, vscode, cursor, gemini oder generic (Standard: generic, die mcpServers-Form, die das Fenster kopiert)</translation>
    </message>
    <message>
        <source>keep the display awake too</source>
        <translation>auch den Bildschirm wach halten</translation>
    </message>
    <message>
        <source>let the display sleep</source>
        <translation>den Bildschirm ruhen lassen</translation>
    </message>
    <message>
        <source>print the result as one line of JSON; a refusal or an error as {&quot;error&quot;: ..., &quot;code&quot;: ...}</source>
        <translation>das Ergebnis als eine JSON-Zeile ausgeben; eine Ablehnung oder einen Fehler als {&quot;error&quot;: ..., &quot;code&quot;: ...}</translation>
    </message>
    <message>
        <source>print this help</source>
        <translation>diese Hilfe ausgeben</translation>
    </message>
    <message>
        <source>printed</source>
        <translation>ausgegeben</translation>
    </message>
    <message>
        <source>the path of this program is not known</source>
        <translation>der Pfad dieses Programms ist nicht bekannt</translation>
    </message>
    <message>
        <source>the arguments were not understood</source>
        <translation>die Argumente wurden nicht verstanden</translation>
    </message>
    <message>
        <source>COMMAND&apos;s own exit status; 128+N when signal N ended it</source>
        <translation>der Exit-Status von COMMAND; 128+N, wenn Signal N ihn beendet hat</translation>
    </message>
    <message>
        <source>done</source>
        <translation>erledigt</translation>
    </message>
    <message>
        <source>Orvane refused (its reason on standard error)</source>
        <translation>Orvane hat abgelehnt (der Grund steht auf der Standardfehlerausgabe)</translation>
    </message>
    <message>
        <source>the arguments were not understood, or TIME is in the past</source>
        <translation>die Argumente wurden nicht verstanden, oder TIME liegt in der Vergangenheit</translation>
    </message>
    <message>
        <source>Orvane is not running, or did not answer</source>
        <translation>Orvane läuft nicht oder hat nicht geantwortet</translation>
    </message>
    <message>
        <source>COMMAND is a directory or cannot be executed</source>
        <translation>COMMAND ist ein Ordner oder nicht ausführbar</translation>
    </message>
    <message>
        <source>COMMAND was not found</source>
        <translation>COMMAND wurde nicht gefunden</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Optionen:</translation>
    </message>
    <message>
        <source>Exit status:</source>
        <translation>Exit-Status:</translation>
    </message>
    <message>
        <source>No process %@ runs.</source>
        <translation>Es läuft kein Prozess %@.</translation>
    </message>
    <message>
        <source>Process %@ belongs to another user.</source>
        <translation>Prozess %@ gehört einem anderen Benutzer.</translation>
    </message>
    <message>
        <source>Process %@ cannot be watched.</source>
        <translation>Prozess %@ lässt sich nicht beobachten.</translation>
    </message>
    <message>
        <source>Use an end time in the future, at most 24 hours ahead.</source>
        <translation>Gib eine Endzeit in der Zukunft an, höchstens 24 Stunden voraus.</translation>
    </message>
    <message>
        <source>Processes cannot be watched here.</source>
        <translation>Prozesse lassen sich hier nicht beobachten.</translation>
    </message>
    <message>
        <source>Enable Allow agent control in Orvane first.</source>
        <translation>Schalte zuerst „Agentensteuerung erlauben“ in Orvane ein.</translation>
    </message>
    <message>
        <source>Schedule not found.</source>
        <translation>Zeitplan nicht gefunden.</translation>
    </message>
    <message>
        <source>Unknown tool or unexpected arguments.</source>
        <translation>Unbekanntes Werkzeug oder unerwartete Argumente.</translation>
    </message>
    <message>
        <source>Provide action on/off and a future ISO 8601 at timestamp with timezone.</source>
        <translation>Aktion on/off und einen künftigen ISO-8601-Zeitpunkt mit Zeitzone angeben.</translation>
    </message>
    <message>
        <source>Orvane did not respond. Open this app edition and enable Allow agent control. Request expired; check status before retrying.</source>
        <translation>Orvane hat nicht geantwortet. Öffne diese App-Ausgabe und schalte „Agentensteuerung erlauben“ ein. Die Anfrage ist abgelaufen; prüfe den Status, bevor du es erneut versuchst.</translation>
    </message>
    <message>
        <source>Orvane is not running.</source>
        <translation>Orvane läuft nicht.</translation>
    </message>
    <message>
        <source>Schedule cancelled.</source>
        <translation>Zeitplan abgebrochen.</translation>
    </message>
    <message>
        <source>command not found</source>
        <translation>Befehl nicht gefunden</translation>
    </message>
    <message>
        <source>is a directory</source>
        <translation>ist ein Ordner</translation>
    </message>
    <message>
        <source>not executable</source>
        <translation>nicht ausführbar</translation>
    </message>
    <message>
        <source>could not end the awake session: %@</source>
        <translation>die Wach-Sitzung konnte nicht beendet werden: %@</translation>
    </message>
    <message>
        <source>%@ is in the past</source>
        <translation>%@ liegt in der Vergangenheit</translation>
    </message>
    <message>
        <source>Configuration for other clients</source>
        <translation>Konfiguration für andere Clients</translation>
    </message>
    <message>
        <source>Claude Code, Cursor, Gemini CLI (mcpServers)</source>
        <translation>Claude Code, Cursor, Gemini CLI (mcpServers)</translation>
    </message>
    <message>
        <source>VS Code (.vscode/mcp.json)</source>
        <translation>VS Code (.vscode/mcp.json)</translation>
    </message>
    <message>
        <source>Codex (~/.codex/config.toml)</source>
        <translation>Codex (~/.codex/config.toml)</translation>
    </message>
    <message>
        <source>display stays awake</source>
        <translation>Bildschirm bleibt wach</translation>
    </message>
    <message>
        <source>display may sleep</source>
        <translation>Bildschirm darf ruhen</translation>
    </message>
    <message>
        <source>%d hours</source>
        <translation>%d Stunden</translation>
    </message>
    <message>
        <source>1 minute</source>
        <translation>1 Minute</translation>
    </message>
    <message>
        <source>%d minutes</source>
        <translation>%d Minuten</translation>
    </message>
    <message>
        <source>turn off at %@</source>
        <translation>ausschalten um %@</translation>
    </message>
    <message>
        <source>turn on at %@ for %@, %@</source>
        <translation>einschalten um %@ für %@, %@</translation>
    </message>
    <message>
        <source>%@ tomorrow</source>
        <translation>morgen %@</translation>
    </message>
    <message>
        <source>Not keeping the computer awake.</source>
        <translation>Der Computer wird nicht wach gehalten.</translation>
    </message>
    <message>
        <source>Awake until turned off, %@.</source>
        <translation>Wach bis zum Ausschalten, %@.</translation>
    </message>
    <message>
        <source>Awake for 1 more minute (until %@), %@.</source>
        <translation>Wach für noch 1 Minute (bis %@), %@.</translation>
    </message>
    <message>
        <source>Awake for %d more minutes (until %@), %@.</source>
        <translation>Wach für noch %d Minuten (bis %@), %@.</translation>
    </message>
    <message>
        <source>Last error: %@</source>
        <translation>Letzter Fehler: %@</translation>
    </message>
    <message>
        <source>Next: %@ (%d more scheduled).</source>
        <translation>Als Nächstes: %@ (%d weitere geplant).</translation>
    </message>
    <message>
        <source>Next: %@.</source>
        <translation>Als Nächstes: %@.</translation>
    </message>
    <message>
        <source>No schedules.</source>
        <translation>Keine Zeitpläne.</translation>
    </message>
    <message>
        <source>Scheduled to %@.</source>
        <translation>Geplant: %@.</translation>
    </message>
    <message>
        <source>Scheduled.</source>
        <translation>Geplant.</translation>
    </message>
    <message>
        <source>Orvane is not running: its instance lock is not a file of this user, so it cannot start.</source>
        <translation>Orvane läuft nicht: seine Instanzsperre ist keine Datei dieses Benutzers, deshalb kann es nicht starten.</translation>
    </message>
    <message>
        <source>Without arguments Orvane runs as the tray application that keeps the computer from idle sleep while an awake session runs. One instance serves one exchange directory: starting it again opens the running instance&apos;s panel. A first argument that is neither an option nor a command is refused; other options than these are ignored.</source>
        <translation>Ohne Argumente läuft Orvane als Anwendung im Systembereich, die den Computer vor dem Ruhezustand bewahrt, solange eine Wach-Sitzung läuft. Eine Instanz bedient einen Austauschordner: ein erneuter Start öffnet das Fenster der laufenden Instanz. Ein erstes Argument, das weder Option noch Befehl ist, wird abgelehnt; andere Optionen als diese werden übergangen.</translation>
    </message>
    <message>
        <source>run the MCP server for a local AI agent: JSON-RPC on standard input and output; it hands tool calls to the running application, which must allow agent control</source>
        <translation>den MCP-Server für einen lokalen KI-Agenten ausführen: JSON-RPC auf Standardein- und -ausgabe; er reicht Werkzeugaufrufe an die laufende Anwendung weiter, die Agentensteuerung erlauben muss</translation>
    </message>
    <message>
        <source>print this help and exit</source>
        <translation>diese Hilfe ausgeben und beenden</translation>
    </message>
    <message>
        <source>print the version and exit</source>
        <translation>die Version ausgeben und beenden</translation>
    </message>
    <message>
        <source>Commands (they ask the running application; orvane COMMAND --help for details):</source>
        <translation>Befehle (sie fragen die laufende Anwendung; Einzelheiten mit orvane COMMAND --help):</translation>
    </message>
    <message>
        <source>A session started here keeps the display as the panel&apos;s switch is set unless --display or --no-display says otherwise, and leaves the panel&apos;s saved duration alone.</source>
        <translation>Eine hier gestartete Sitzung hält den Bildschirm so, wie der Schalter im Fenster steht, außer --display oder --no-display sagt anderes, und lässt die gespeicherte Dauer des Fensters unberührt.</translation>
    </message>
    <message>
        <source>Settings:</source>
        <translation>Einstellungen:</translation>
    </message>
    <message>
        <source>Exchange directory:</source>
        <translation>Austauschordner:</translation>
    </message>
    <message>
        <source>Exit status: 0 when the application quits, when a second launch hands over to the running instance, and when the MCP server&apos;s input ends; 1 when the instance lock cannot be taken (something other than Orvane&apos;s own lock file stands where it belongs).</source>
        <translation>Exit-Status: 0, wenn die Anwendung beendet wird, wenn ein zweiter Start an die laufende Instanz übergibt und wenn die Eingabe des MCP-Servers endet; 1, wenn die Instanzsperre nicht genommen werden kann (an ihrer Stelle steht etwas anderes als Orvanes eigene Sperrdatei).</translation>
    </message>
    <message>
        <source>When a session cannot start, Orvane shows &quot;... could not start the awake session (N).&quot; (&quot;... could not keep ...&quot; for a running session that lost its hold for good):</source>
        <translation>Wenn eine Sitzung nicht starten kann, zeigt Orvane „… konnte die Wach-Sitzung nicht starten (N).“ („… konnte … nicht aufrechterhalten“ für eine laufende Sitzung, deren Sperre endgültig verloren ist):</translation>
    </message>
    <message>
        <source>the awake keeper could not be started, or ended without answering</source>
        <translation>der Wachhalter konnte nicht gestartet werden oder endete ohne Antwort</translation>
    </message>
    <message>
        <source>the awake keeper did not answer in time</source>
        <translation>der Wachhalter hat nicht rechtzeitig geantwortet</translation>
    </message>
    <message>
        <source>no power service reachable on the session or system bus</source>
        <translation>kein Energiedienst auf dem Sitzungs- oder Systembus erreichbar</translation>
    </message>
    <message>
        <source>the power services refused the inhibitor</source>
        <translation>die Energiedienste haben die Sperre abgelehnt</translation>
    </message>
    <message>
        <source>the hold kept being lost (more than three times within a minute)</source>
        <translation>die Sperre ging immer wieder verloren (mehr als dreimal in einer Minute)</translation>
    </message>
    <message>
        <source>Other clients</source>
        <translation>Andere Clients</translation>
    </message>
    <message>
        <source>%@ is more than 24 hours ahead</source>
        <translation>%@ liegt mehr als 24 Stunden in der Zukunft</translation>
    </message>
    <message>
        <source>--until needs HH:MM or an RFC 3339 time with a zone, such as 2026-06-01T22:00:00+02:00</source>
        <translation>--until braucht HH:MM oder eine RFC-3339-Zeit mit Zone, etwa 2026-06-01T22:00:00+02:00</translation>
    </message>
    <message>
        <source>--while-pid needs a process id</source>
        <translation>--while-pid braucht eine Prozessnummer</translation>
    </message>
    <message>
        <source>Awake while process %@ runs, %@.</source>
        <translation>Wach, solange Prozess %@ läuft, %@.</translation>
    </message>
    <message>
        <source>Holds of processes (--while-pid, orvane run) count together with each other and with a session started otherwise: the computer stays awake while any of them is in force. A hold that finds a session running leaves its display choice alone. Turning the session off ends every hold as well.</source>
        <translation>Prozesse, die den Computer wach halten (--while-pid, orvane run), zählen zusammen, untereinander und mit einer anders gestarteten Sitzung: Der Computer bleibt wach, solange eines davon gilt. Findet ein Prozess eine laufende Sitzung vor, lässt er deren Wahl für den Bildschirm, wie sie ist. Wer die Sitzung ausschaltet, beendet auch das Wachhalten durch Prozesse.</translation>
    </message>
    <message>
        <source>Keeps the computer awake while COMMAND runs, as orvane on --while-pid does for COMMAND&apos;s process.</source>
        <translation>Hält den Computer wach, solange COMMAND läuft, wie orvane on --while-pid für den Prozess von COMMAND.</translation>
    </message>
    <message>
        <source>MINUTES and --until exclude each other without --while-pid</source>
        <translation>MINUTES und --until schließen sich ohne --while-pid gegenseitig aus</translation>
    </message>
    <message>
        <source>The application watches COMMAND itself: its hold ends within a second of COMMAND&apos;s end, also when orvane run is killed. Several runs hold together, and a session started otherwise goes on after COMMAND ends.</source>
        <translation>Die Anwendung beobachtet COMMAND selbst: Das Wachhalten endet binnen einer Sekunde nach dem Ende von COMMAND, auch wenn orvane run beendet wurde. Mehrere Läufe halten gemeinsam wach, und eine anders gestartete Sitzung läuft nach dem Ende von COMMAND weiter.</translation>
    </message>
    <message>
        <source>While %@ and %d more run</source>
        <translation>Solange %@ und %d weitere laufen</translation>
    </message>
    <message>
        <source>While %@ runs</source>
        <translation>Solange %@ läuft</translation>
    </message>
    <message>
        <source>end at TIME: HH:MM (its next occurrence, local time) or RFC 3339 with a zone, at most 24 hours ahead; the session ends then by the clock, also across sleep</source>
        <translation>zu TIME enden: HH:MM (das nächste Mal, Ortszeit) oder RFC 3339 mit Zone, höchstens 24 Stunden voraus; die Sitzung endet dann nach der Uhr, auch über den Ruhezustand hinweg</translation>
    </message>
    <message>
        <source>hold the computer awake while process PID (of this user) runs; with MINUTES or --until too, whichever comes first ends it</source>
        <translation>den Computer wach halten, solange Prozess PID (dieses Benutzers) läuft; mit MINUTES oder --until beendet es, was zuerst kommt</translation>
    </message>
    <message>
        <source>the arguments were not understood, or TIME is in the past or more than 24 hours ahead</source>
        <translation>die Argumente wurden nicht verstanden, oder TIME liegt in der Vergangenheit oder mehr als 24 Stunden voraus</translation>
    </message>
    <message>
        <source>Not started: the battery is below %d %%.</source>
        <translation>Nicht gestartet: Der Akku ist unter %d %%.</translation>
    </message>
    <message>
        <source>Ended: the battery fell below %d %%.</source>
        <translation>Beendet: Der Akku ist unter %d %% gefallen.</translation>
    </message>
    <message>
        <source>The system gives no battery information: this has no effect.</source>
        <translation>Das System meldet keinen Akkustand: Dies hat keine Wirkung.</translation>
    </message>
    <message>
        <source>This computer has no battery: this has no effect.</source>
        <translation>Dieser Computer hat keinen Akku: Dies hat keine Wirkung.</translation>
    </message>
    <message>
        <source>Your computer may sleep in a minute.</source>
        <translation>Dein Computer kann in einer Minute in den Ruhezustand gehen.</translation>
    </message>
    <message>
        <source>Extend 30 minutes</source>
        <translation>Um 30 Minuten verlängern</translation>
    </message>
    <message>
        <source>End now</source>
        <translation>Jetzt beenden</translation>
    </message>
    <message>
        <source>End the session when the battery falls below</source>
        <translation>Sitzung beenden bei einem Akkustand unter</translation>
    </message>
    <message>
        <source>Notify before a session ends</source>
        <translation>Vor dem Ende einer Sitzung benachrichtigen</translation>
    </message>
    <message>
        <source>%d %%</source>
        <translation>%d %%</translation>
        <source>Lists every program that keeps the computer awake now: logind&apos;s locks and, where it runs, the GNOME session&apos;s inhibitors, with Orvane&apos;s own marked. Holds older than a day are marked as possibly forgotten. It reads the system&apos;s lists itself, so Orvane need not be running.</source>
        <translation>Listet jedes Programm, das den Computer gerade wach hält: die Sperren von logind und, wo sie läuft, die Sperren der GNOME-Sitzung; Orvanes eigene sind markiert. Sperren, die älter als einen Tag sind, sind als vielleicht vergessen markiert. Der Befehl liest die Listen des Systems selbst, Orvane muss also nicht laufen.</translation>
    </message>
    <message>
        <source>listed (also when nothing holds the computer awake)</source>
        <translation>aufgelistet (auch wenn nichts den Computer wach hält)</translation>
    </message>
    <message>
        <source>the system bus cannot be reached</source>
        <translation>der Systembus ist nicht erreichbar</translation>
    </message>
    <message>
        <source>logind did not answer; its locks are not listed</source>
        <translation>logind hat nicht geantwortet; seine Sperren fehlen in der Liste</translation>
    </message>
    <message>
        <source>Nothing keeps the computer awake.</source>
        <translation>Nichts hält den Computer wach.</translation>
    </message>
    <message>
        <source>inhibits %@ in the GNOME session</source>
        <translation>verhindert %@ in der GNOME-Sitzung</translation>
    </message>
    <message>
        <source>delays %@</source>
        <translation>verzögert %@</translation>
    </message>
    <message>
        <source>blocks %@</source>
        <translation>blockiert %@</translation>
    </message>
    <message>
        <source>(possibly forgotten: its program has run since %@)</source>
        <translation>(vielleicht vergessen: sein Programm läuft seit %@)</translation>
    </message>
    <message>
        <source>(Orvane)</source>
        <translation>(Orvane)</translation>
    </message>
    <message>
        <source>Who keeps the computer awake</source>
        <translation>Wer den Computer wach hält</translation>
    </message>
    <message>
        <source>The system&apos;s list of holds cannot be read.</source>
        <translation>Die Liste der Sperren des Systems lässt sich nicht lesen.</translation>
    </message>
    <message>
        <source>Ended: %@ has finished.</source>
        <translation>Beendet: %@ ist fertig.</translation>
    </message>
</context>
</TS>
