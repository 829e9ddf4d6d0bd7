<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>tessaly::MainController</name>
    <message>
        <source>Never</source>
        <translation>从不</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>正在连接...</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>Reconnecting (attempt %1)</source>
        <translation>正在重连（第 %1 次）</translation>
    </message>
    <message>
        <source>, retry in %1s</source>
        <translation>，%1 秒后重试</translation>
    </message>
    <message>
        <source>Device ID: %1
Access Code: %2</source>
        <translation>设备 ID：%1
访问码：%2</translation>
    </message>
</context>
<context>
    <name>tessaly::SystemTrayManager</name>
    <message>
        <source>Show</source>
        <translation>显示</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Palvane</source>
        <translation>Palvane</translation>
    </message>
    <message>
        <source>Palvane is still running in the background.</source>
        <translation>Palvane 仍在后台运行。</translation>
    </message>
</context>
<context>
    <name>LanguageManage</name>
    <message>
        <source>Auto</source>
        <translation>自动</translation>
    </message>
</context>
</TS>
