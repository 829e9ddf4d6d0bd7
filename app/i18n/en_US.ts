<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>tessaly::MainController</name>
    <message>
        <source>Never</source>
        <translation>Never</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>Connection failed</translation>
    </message>
    <message>
        <source>Reconnecting (attempt %1)</source>
        <translation>Reconnecting (attempt %1)</translation>
    </message>
    <message>
        <source>, retry in %1s</source>
        <translation>, retry in %1s</translation>
    </message>
    <message>
        <source>Device ID: %1
Access Code: %2</source>
        <translation>Device ID: %1
Access Code: %2</translation>
    </message>
</context>
<context>
    <name>tessaly::SystemTrayManager</name>
    <message>
        <source>Show</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Palvane</source>
        <translation>Palvane</translation>
    </message>
    <message>
        <source>Palvane is still running in the background.</source>
        <translation>Palvane is still running in the background.</translation>
    </message>
</context>
<context>
    <name>LanguageManage</name>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
</context>
</TS>
