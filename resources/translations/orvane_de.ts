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
</context>
</TS>
