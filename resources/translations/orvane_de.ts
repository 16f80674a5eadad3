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
        <source>Keep Mac awake</source>
        <translation>Mac wach halten</translation>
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
        <source>Mac and display stay awake.</source>
        <translation>Mac und Bildschirm bleiben wach.</translation>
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
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <source>A little coffee for your Mac.</source>
        <translation>Ein kleiner Kaffee für deinen Mac.</translation>
    </message>
    <message>
        <source>Keeps your Mac from idle sleep so local tasks can keep working. Closing the lid, choosing Sleep, low battery, or thermal protection can still put it to sleep. AI services may have their own timeouts and limits.</source>
        <translation>Hält deinen Mac vom Ruhezustand bei Inaktivität ab, damit lokale Aufgaben weiterlaufen. Zuklappen, „Ruhezustand“, ein schwacher Akku oder der Überhitzungsschutz können ihn trotzdem schlafen legen. KI-Dienste können eigene Zeitlimits und Grenzen haben.</translation>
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
        <source>Update &amp; privacy information</source>
        <translation>Informationen zu Updates &amp; Datenschutz</translation>
    </message>
    <message>
        <source>Direct download edition</source>
        <translation>Ausgabe zum direkten Download</translation>
    </message>
    <message>
        <source>Orvane Labs</source>
        <translation>Orvane Labs</translation>
    </message>
    <message>
        <source>Version %@ · © 2026 Orvane Labs</source>
        <translation>Version %@ · © 2026 Orvane Labs</translation>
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
</context>
</TS>
