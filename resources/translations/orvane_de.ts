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
</context>
</TS>
