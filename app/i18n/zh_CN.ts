<?xml version="1.0" encoding="utf-8"?>
<TS version="2.1" language="zh_CN">
<context>
    <name>AboutPage</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>The first AI-native remote desktop. Built-in MCP Server lets any AI agent see and control remote computers. Built on Chromium Remoting — industrial-grade performance, security, and stability refined by Google for over a decade.</source>
        <translation>首个原生AI远程桌面。内置MCP服务器，让任何AI代理都能查看和控制远程计算机。基于Chromium Remoting构建——经过谷歌十多年的优化，具备工业级的性能、安全性和稳定性。</translation>
    </message>
    <message>
        <source>Links</source>
        <translation>相关链接</translation>
    </message>
    <message>
        <source>Official Website</source>
        <translation>官网</translation>
    </message>
    <message>
        <source>Based on Chromium Remoting</source>
        <translation>基于 Chromium Remoting</translation>
    </message>
    <message>
        <source>License</source>
        <translation>开源许可</translation>
    </message>
    <message>
        <source>Palvane is free software released under the MIT License. The remote-desktop engine it is built on is published under the BSD 3-Clause License. Both licences come with the source code.</source>
        <translation>Palvane 是以 MIT 许可证发布的自由软件。其所基于的远程桌面引擎以 BSD 3-Clause 许可证发布。两份许可证均随源代码提供。</translation>
    </message>
</context>
<context>
    <name>ConnectionListPanel</name>
    <message>
        <source>Connected</source>
        <translation type="unfinished">已连接</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation type="unfinished">正在连接...</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation type="unfinished">连接失败</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished">未连接</translation>
    </message>
    <message>
        <source>Connections</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>No active connections</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Controlling · %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Controlling this device · %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished">显示</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>DeviceListPage</name>
    <message>
        <source>Last connected %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Not connected yet</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Removed from favorites</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Added to favorites</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Device removed</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Device List</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Log out</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Log in</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>My Devices</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Favorites</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Recent</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Search by name or ID</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Log in to see your devices</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>No matching devices</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>No devices bound to your account</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>No favorites yet</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>No recent connections</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Your bound devices and favorites appear here after you log in.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Online</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Offline</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Remove from favorites</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Add to favorites</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>FloatingToolButton</name>
    <message>
        <source>Target Framerate: </source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Bitrate: </source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Resolution: </source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Display mode: </source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Display</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Displays</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Switched to %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Smart Boost</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Target Framerate</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Resolution</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Bitrate</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Display Mode</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Fit Window</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Window resized to fit remote desktop</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Video Stats</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Mute Audio</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Unmute Audio</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Audio: Enabled</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Audio: Muted</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Send Ctrl+Alt+Del</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Ctrl+Alt+Del sent</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Lock Screen</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Lock screen sent</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Disable Privacy Screen</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Privacy Screen</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Privacy Screen: On</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Privacy Screen: Off</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Virtual Display</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Upload File</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Download File</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Transfers</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Deactivate Emergency Stop</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Emergency Stop</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Disconnect</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Smart Boost: Off</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Office</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Smart Boost: Office Mode</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Gaming</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Smart Boost: Gaming Mode</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Original</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Fit to Screen</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Original Size</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Stretch to Fill</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Show Mini Map</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Creating virtual display: </source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Removing virtual display #%1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Remove #%1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Add 3840×2160 @60Hz</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Add 2560×1440 @60Hz</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Add 1920×1080 @60Hz</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Add 1280×720 @60Hz</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Remove All</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Removing all virtual displays</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>LanguageManage</name>
    <message>
        <source>Auto</source>
        <translation>自动</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>Log in</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Enter your account and password.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Enter your phone number and the code you received.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Enter your phone number.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>SMS code</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Account</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>User name or phone number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Phone number</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Verification code</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>6-digit code</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Resend in %1s</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Send code</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Forgot password?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Enter the device ID of the remote device.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Enter the access code of the remote device.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Already connected to %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Connecting to %1...</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Failed to open the remote window</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>The web client address is not available yet.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>This link cannot be opened.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Initialization failed: </source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Error: </source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>%1 (%2) wants to control this device. Allow it?</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Someone</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>unknown address</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>The remote-desktop engine speaks protocol version %1, this application %2. Please update.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Logged in</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Logged out</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Remote Control</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Device List</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Not logged in</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Click to log in</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Account</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Log in</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Account Center</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Log out</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Host: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Client: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Configure MCP clients (Ctrl+M)</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Configure MCP clients</source>
        <translation type="unfinished" />
    </message>
    <message numerus="yes">
        <source>MCP: HTTP, %n client(s)</source>
        <translation type="unfinished">
            <numerusform />
        </translation>
    </message>
    <message>
        <source>MCP: HTTP, stopped</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>MCP: stdio</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Connecting...</source>
        <translation type="unfinished">正在连接...</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation type="unfinished">已连接</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation type="unfinished">连接失败</translation>
    </message>
    <message>
        <source>Reconnecting</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished">未连接</translation>
    </message>
    <message>
        <source>Update required</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>This version (%1) is no longer supported. Please install version %2 or later.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Download</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Later</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Server unavailable</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>The server settings could not be loaded. Remote connections and your account may not work until the server can be reached.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Incoming connection</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Allow</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Refuse</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>This page is not available in this build.</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>McpConfigPopup</name>
    <message>
        <source>%1 configured! Restart to apply.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Written to %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Failed to write config. Copy manually.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Could not write %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>%1 configuration copied</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Copied</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>MCP Configuration</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Let AI assistants control remote devices through this application. Choose how the assistant reaches the MCP server, then configure your client.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>stdio</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>HTTP</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>The application runs the MCP server; clients connect to its address.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>The AI client starts the MCP server itself from this program:</source>
        <translation type="unfinished" />
    </message>
    <message numerus="yes">
        <source>Running · %n client(s) connected</source>
        <translation type="unfinished">
            <numerusform />
        </translation>
    </message>
    <message>
        <source>Not running</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Local</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Network</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Clients</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Auto configure</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>RemoteControlPage</name>
    <message>
        <source>%1 copied</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Access code refreshed</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Error: </source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Remote Control</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Allow remote control</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Give the ID and access code below to the person who connects to this device.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Device ID</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Waiting for the host...</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Copy device ID</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Access code</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Hide access code</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Show access code</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Copy access code</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Refresh access code</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Next refresh: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Copy ID and code</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Device ID and access code copied</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Control a remote device</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Enter the ID and access code shown on the other device.</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Remote device ID</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>RemoteDesktopView</name>
    <message>
        <source>Drop files here to upload</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Waiting for video...</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>RemoteDeviceSelector</name>
    <message>
        <source>Recent devices</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>No recent devices</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>RemoteTab</name>
    <message>
        <source>Connecting...</source>
        <translation type="unfinished">正在连接...</translation>
    </message>
    <message>
        <source>Video information is unavailable</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Resolution: %1 × %2
Frame rate: %3 fps</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>RemoteTabBar</name>
    <message>
        <source>Auto-hide tab bar</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Keep tab bar visible</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>RemoteWindow</name>
    <message>
        <source>Palvane - Remote Desktop</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Emergency stop deactivated</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Emergency stop activated - all AI operations halted</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Cancelled</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>File deleted</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Upload complete: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Upload failed: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Download complete: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Download failed: %1</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Emergency stop activated: </source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Select Files to Upload</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>File Transfers</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>No Transfers</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Use the menu to upload or download files</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Open File</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Open Folder</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Delete File</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Clear Completed</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>SettingsPage</name>
    <message>
        <source>Server removed. Restart to apply changes.</source>
        <translation>服务器已移除。重启后生效。</translation>
    </message>
    <message>
        <source>Skills directory removed</source>
        <translation>Skills目录已移除</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>安全</translation>
    </message>
    <message>
        <source>Access Code Auto-Refresh</source>
        <translation>访问码自动刷新</translation>
    </message>
    <message>
        <source>Automatically refresh access code at intervals</source>
        <translation>定时自动刷新访问码</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>从不</translation>
    </message>
    <message>
        <source>1 Minute (Debug)</source>
        <translation>1分钟（调试）</translation>
    </message>
    <message>
        <source>30 Minutes</source>
        <translation>30分钟</translation>
    </message>
    <message>
        <source>2 Hours</source>
        <translation>2小时</translation>
    </message>
    <message>
        <source>6 Hours</source>
        <translation>6小时</translation>
    </message>
    <message>
        <source>12 Hours</source>
        <translation>12小时</translation>
    </message>
    <message>
        <source>24 Hours</source>
        <translation>24小时</translation>
    </message>
    <message>
        <source>Auto Privacy Screen</source>
        <translation>自动开启隐私屏</translation>
    </message>
    <message>
        <source>Automatically black out the physical screen when a remote client connects</source>
        <translation>远程客户端连接时自动开启隐私屏</translation>
    </message>
    <message>
        <source>Lock device when remote sessions end</source>
        <translation>远程会话结束时锁定设备</translation>
    </message>
    <message>
        <source>Lock this device when the last remote session ends, including unexpected disconnections</source>
        <translation>最后一个远程会话结束时锁定此设备，包括意外断线</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>网络</translation>
    </message>
    <message>
        <source>Signaling Server</source>
        <translation>信令服务器</translation>
    </message>
    <message>
        <source>Configure the signaling server address for remote connections.</source>
        <translation>配置远程连接的信令服务器地址。</translation>
    </message>
    <message>
        <source>Current:</source>
        <translation>当前：</translation>
    </message>
    <message>
        <source>ws://signal.example.com:8000</source>
        <translation>ws://signal.example.com:8000</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Server URL must start with ws:// or wss://</source>
        <translation>服务器URL必须以 ws:// 或 wss:// 开头</translation>
    </message>
    <message>
        <source>Server URL updated. Restart to apply changes.</source>
        <translation>服务器URL已更新。重启后生效。</translation>
    </message>
    <message>
        <source>API Key</source>
        <translation>API Key</translation>
    </message>
    <message>
        <source>If your signaling server has API Key protection enabled, enter the key here. No recompilation needed.</source>
        <translation>如果你的信令服务器启用了API Key，需要在这里输入key，无需重新编译。</translation>
    </message>
    <message>
        <source>Enter API Key</source>
        <translation>输入API Key</translation>
    </message>
    <message>
        <source>API Key updated. Restart to apply changes.</source>
        <translation>API Key已更新，重启生效。</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>API Key cleared. Restart to apply changes.</source>
        <translation>API Key已清除，重启生效。</translation>
    </message>
    <message>
        <source>API Key is configured (%1 characters)</source>
        <translation>API Key已配置（%1 字符）</translation>
    </message>
    <message>
        <source>TURN/STUN Servers</source>
        <translation>TURN/STUN 服务器</translation>
    </message>
    <message>
        <source>TURN Server</source>
        <translation>TURN 服务器</translation>
    </message>
    <message>
        <source>STUN Server</source>
        <translation>STUN 服务器</translation>
    </message>
    <message>
        <source>No custom servers configured</source>
        <translation>未配置自定义服务器</translation>
    </message>
    <message>
        <source>Add TURN Server</source>
        <translation>添加 TURN 服务器</translation>
    </message>
    <message>
        <source>turn:turn.example.com:3478</source>
        <translation>turn:turn.example.com:3478</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>TURN server added. Restart to apply changes.</source>
        <translation>TURN 服务器已添加。重启后生效。</translation>
    </message>
    <message>
        <source>Invalid server URL format</source>
        <translation>服务器URL格式无效</translation>
    </message>
    <message>
        <source>Add STUN Server</source>
        <translation>添加 STUN 服务器</translation>
    </message>
    <message>
        <source>stun:stun.example.org:19302</source>
        <translation>stun:stun.example.org:19302</translation>
    </message>
    <message>
        <source>STUN server added. Restart to apply changes.</source>
        <translation>STUN 服务器已添加。重启后生效。</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Language updated. Restart to apply changes.</source>
        <translation>语言已更新。请重新启动以应用更改。</translation>
    </message>
    <message>
        <source>Video Codec</source>
        <translation>视频编码</translation>
    </message>
    <message>
        <source>Preferred video codec for remote connections</source>
        <translation>远程连接的首选视频编解码器</translation>
    </message>
    <message>
        <source>Video codec updated. Effective on next connection.</source>
        <translation>视频编解码器已更新，下次连接时生效。</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>主题</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>浅色</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>深色</translation>
    </message>
    <message>
        <source>Launch at Startup</source>
        <translation>开机自启</translation>
    </message>
    <message>
        <source>Automatically start the application when you log in</source>
        <translation>当你登录的时候自动启动软件</translation>
    </message>
    <message>
        <source>AI</source>
        <translation>AI</translation>
    </message>
    <message>
        <source>Skills</source>
        <translation>Skills</translation>
    </message>
    <message>
        <source>Enable host-side skill execution for remote tool operations</source>
        <translation>开启被控端技能执行用于远程工具操作</translation>
    </message>
    <message>
        <source>Skills enabled</source>
        <translation>Skills已启用</translation>
    </message>
    <message>
        <source>Skills disabled</source>
        <translation>Skills已禁用</translation>
    </message>
    <message>
        <source>Operation Confirmation</source>
        <translation>操作确认</translation>
    </message>
    <message>
        <source>How to handle high-risk operation requests from AI agent</source>
        <translation>如何处理AI代理的高风险操作请求</translation>
    </message>
    <message>
        <source>Manual Confirm</source>
        <translation>手动确认</translation>
    </message>
    <message>
        <source>Auto Approve</source>
        <translation>自动批准</translation>
    </message>
    <message>
        <source>Operations will be auto-approved</source>
        <translation>操作将自动批准</translation>
    </message>
    <message>
        <source>Operations require manual confirmation</source>
        <translation>操作需要手动确认</translation>
    </message>
    <message>
        <source>Skills Directories</source>
        <translation>Skills目录</translation>
    </message>
    <message>
        <source>Built-in skills are loaded from the installation directory. Add extra directories below.</source>
        <translation>内建skills在安装目录下，在下面添加额外目录。</translation>
    </message>
    <message>
        <source>No extra directories configured</source>
        <translation>没有额外目录配置</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Skills directory is already in the list</source>
        <translation>Skills目录已在列表中</translation>
    </message>
    <message>
        <source>Skills directory added. Skill host will reload.</source>
        <translation>Skills目录已添加。Skill Host将重新加载。</translation>
    </message>
</context>
<context>
    <name>TrustConfirmationDialog</name>
    <message>
        <source>Operation Confirmation Required</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Tool:</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Device:</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Risk:</source>
        <translation type="unfinished" />
    </message>
    <message numerus="yes">
        <source>%n more request(s) waiting</source>
        <translation type="unfinished">
            <numerusform />
        </translation>
    </message>
    <message>
        <source>Reject</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Approve</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>tessaly::ClientManager</name>
    <message>
        <source>Authentication failed</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Channel error</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Connection timeout</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Network error</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Connection failed (error code: %1)</source>
        <translation type="unfinished" />
    </message>
</context>
<context>
    <name>tessaly::HostManager</name>
    <message>
        <source>Unknown Device</source>
        <translation type="unfinished" />
    </message>
    <message>
        <source>Remote Device %1</source>
        <translation type="unfinished" />
    </message>
</context>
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
    <name>tessaly::PresetManager</name>
    <message>
        <source>Unable to connect to server for %1 minutes</source>
        <translation type="unfinished" />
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
</TS>