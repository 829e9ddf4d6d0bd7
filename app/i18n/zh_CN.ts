<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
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
        <translation>已连接</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>连接中...</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Connections</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>No active connections</source>
        <translation>没有活动的连接</translation>
    </message>
    <message>
        <source>Controlling · %1</source>
        <translation>正在控制 · %1</translation>
    </message>
    <message>
        <source>Controlling this device · %1</source>
        <translation>正在控制本机 · %1</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>显示</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>Authenticating...</source>
        <translation>认证中...</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <comment>a client of this device</comment>
        <translation>已断开</translation>
    </message>
</context>
<context>
    <name>DeviceListPage</name>
    <message>
        <source>Last connected %1</source>
        <translation>上次连接 %1</translation>
    </message>
    <message>
        <source>Not connected yet</source>
        <translation>尚未连接</translation>
    </message>
    <message>
        <source>Device removed</source>
        <translation>设备已移除</translation>
    </message>
    <message>
        <source>Device List</source>
        <translation>设备列表</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>已登录：%1</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>My Devices</source>
        <translation>我的设备</translation>
    </message>
    <message>
        <source>Favorites</source>
        <translation>收藏</translation>
    </message>
    <message>
        <source>Recent</source>
        <translation>最近</translation>
    </message>
    <message>
        <source>Search by name or ID</source>
        <translation>按名称或 ID 搜索</translation>
    </message>
    <message>
        <source>Log in to see your devices</source>
        <translation>登录后查看你的设备</translation>
    </message>
    <message>
        <source>No matching devices</source>
        <translation>没有匹配的设备</translation>
    </message>
    <message>
        <source>No devices bound to your account</source>
        <translation>你的账号还没有绑定设备</translation>
    </message>
    <message>
        <source>No favorites yet</source>
        <translation>还没有收藏</translation>
    </message>
    <message>
        <source>No recent connections</source>
        <translation>没有最近的连接</translation>
    </message>
    <message>
        <source>Your bound devices and favorites appear here after you log in.</source>
        <translation>登录后，你绑定的设备和收藏会显示在这里。</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>在线</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>离线</translation>
    </message>
    <message>
        <source>Remove from favorites</source>
        <translation>从收藏中移除</translation>
    </message>
    <message>
        <source>Add to favorites</source>
        <translation>添加到收藏</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Edit Remark</source>
        <translation>编辑备注</translation>
    </message>
    <message>
        <source>Set Remark</source>
        <translation>设置备注</translation>
    </message>
    <message>
        <source>Enter a name for the favorite.</source>
        <translation>请输入收藏的名称。</translation>
    </message>
    <message>
        <source>Remove Favorite</source>
        <translation>取消收藏</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>失败：%1</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Succeeded</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 分 %2 秒</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 小时 %2 分</translation>
    </message>
    <message>
        <source>Remove Device</source>
        <translation>移除设备</translation>
    </message>
    <message>
        <source>Remove %1 from your favorites?</source>
        <translation>要将 %1 从收藏中移除吗？</translation>
    </message>
    <message>
        <source>Remove %1 from your account? You can bind it again from that device.</source>
        <translation>要将 %1 从您的账号中移除吗？之后可在该设备上重新绑定。</translation>
    </message>
</context>
<context>
    <name>FloatingToolButton</name>
    <message>
        <source>Target Framerate: </source>
        <translation>目标帧率：</translation>
    </message>
    <message>
        <source>Bitrate: </source>
        <translation>码率：</translation>
    </message>
    <message>
        <source>Resolution: </source>
        <translation>分辨率：</translation>
    </message>
    <message>
        <source>Display mode: </source>
        <translation>显示模式：</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>显示器</translation>
    </message>
    <message>
        <source>Displays</source>
        <translation>显示器</translation>
    </message>
    <message>
        <source>Switched to %1</source>
        <translation>已切换到 %1</translation>
    </message>
    <message>
        <source>Smart Boost</source>
        <translation>智能加速</translation>
    </message>
    <message>
        <source>Target Framerate</source>
        <translation>目标帧率</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>分辨率</translation>
    </message>
    <message>
        <source>Bitrate</source>
        <translation>码率</translation>
    </message>
    <message>
        <source>Display Mode</source>
        <translation>显示模式</translation>
    </message>
    <message>
        <source>Fit Window</source>
        <translation>适应窗口</translation>
    </message>
    <message>
        <source>Window resized to fit remote desktop</source>
        <translation>窗口已调整为适应远程桌面</translation>
    </message>
    <message>
        <source>Video Stats</source>
        <translation>视频统计</translation>
    </message>
    <message>
        <source>Mute Audio</source>
        <translation>静音</translation>
    </message>
    <message>
        <source>Unmute Audio</source>
        <translation>取消静音</translation>
    </message>
    <message>
        <source>Audio: Enabled</source>
        <translation>音频：已开启</translation>
    </message>
    <message>
        <source>Audio: Muted</source>
        <translation>音频：已静音</translation>
    </message>
    <message>
        <source>Send Ctrl+Alt+Del</source>
        <translation>发送 Ctrl+Alt+Del</translation>
    </message>
    <message>
        <source>Ctrl+Alt+Del sent</source>
        <translation>已发送 Ctrl+Alt+Del</translation>
    </message>
    <message>
        <source>Lock Screen</source>
        <translation>锁定屏幕</translation>
    </message>
    <message>
        <source>Lock screen sent</source>
        <translation>已发送锁屏</translation>
    </message>
    <message>
        <source>Disable Privacy Screen</source>
        <translation>关闭隐私屏</translation>
    </message>
    <message>
        <source>Privacy Screen</source>
        <translation>隐私屏</translation>
    </message>
    <message>
        <source>Privacy Screen: On</source>
        <translation>隐私屏：开</translation>
    </message>
    <message>
        <source>Privacy Screen: Off</source>
        <translation>隐私屏：关</translation>
    </message>
    <message>
        <source>Virtual Display</source>
        <translation>虚拟显示器</translation>
    </message>
    <message>
        <source>Upload File</source>
        <translation>上传文件</translation>
    </message>
    <message>
        <source>Download File</source>
        <translation>下载文件</translation>
    </message>
    <message>
        <source>Transfers</source>
        <translation>传输</translation>
    </message>
    <message>
        <source>Deactivate Emergency Stop</source>
        <translation>解除紧急停止</translation>
    </message>
    <message>
        <source>Emergency Stop</source>
        <translation>紧急停止</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Smart Boost: Off</source>
        <translation>智能加速：关闭</translation>
    </message>
    <message>
        <source>Office</source>
        <translation>办公</translation>
    </message>
    <message>
        <source>Smart Boost: Office Mode</source>
        <translation>智能加速：办公模式</translation>
    </message>
    <message>
        <source>Gaming</source>
        <translation>游戏</translation>
    </message>
    <message>
        <source>Smart Boost: Gaming Mode</source>
        <translation>智能加速：游戏模式</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>原始</translation>
    </message>
    <message>
        <source>Fit to Screen</source>
        <translation>适应屏幕</translation>
    </message>
    <message>
        <source>Original Size</source>
        <translation>原始大小</translation>
    </message>
    <message>
        <source>Stretch to Fill</source>
        <translation>拉伸填充</translation>
    </message>
    <message>
        <source>Show Mini Map</source>
        <translation>显示小地图</translation>
    </message>
    <message>
        <source>Creating virtual display: </source>
        <translation>正在创建虚拟显示器：</translation>
    </message>
    <message>
        <source>Removing virtual display #%1</source>
        <translation>正在移除虚拟显示器 #%1</translation>
    </message>
    <message>
        <source>Remove #%1</source>
        <translation>移除 #%1</translation>
    </message>
    <message>
        <source>Add 3840×2160 @60Hz</source>
        <translation>添加 3840×2160 @60Hz</translation>
    </message>
    <message>
        <source>Add 2560×1440 @60Hz</source>
        <translation>添加 2560×1440 @60Hz</translation>
    </message>
    <message>
        <source>Add 1920×1080 @60Hz</source>
        <translation>添加 1920×1080 @60Hz</translation>
    </message>
    <message>
        <source>Add 1280×720 @60Hz</source>
        <translation>添加 1280×720 @60Hz</translation>
    </message>
    <message>
        <source>Remove All</source>
        <translation>全部移除</translation>
    </message>
    <message>
        <source>Removing all virtual displays</source>
        <translation>正在移除所有虚拟显示器</translation>
    </message>
    <message>
        <source>Session menu</source>
        <translation>会话菜单</translation>
    </message>
    <message>
        <source>Ctrl+Alt+F12 opens this menu from the remote desktop</source>
        <translation>在远程桌面上按 Ctrl+Alt+F12 打开此菜单</translation>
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
        <translation>登录</translation>
    </message>
    <message>
        <source>Enter your account and password.</source>
        <translation>请输入账号和密码。</translation>
    </message>
    <message>
        <source>Enter your phone number and the code you received.</source>
        <translation>请输入手机号和收到的验证码。</translation>
    </message>
    <message>
        <source>Enter your phone number.</source>
        <translation>请输入手机号。</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>SMS code</source>
        <translation>短信验证码</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>账号</translation>
    </message>
    <message>
        <source>User name or phone number</source>
        <translation>用户名或手机号</translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation>手机号</translation>
    </message>
    <message>
        <source>Verification code</source>
        <translation>验证码</translation>
    </message>
    <message>
        <source>6-digit code</source>
        <translation>6 位验证码</translation>
    </message>
    <message>
        <source>Resend in %1s</source>
        <translation>%1 秒后重发</translation>
    </message>
    <message>
        <source>Send code</source>
        <translation>发送验证码</translation>
    </message>
    <message>
        <source>Forgot password?</source>
        <translation>忘记密码？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Enter the device ID of the remote device.</source>
        <translation>请输入远程设备的设备 ID。</translation>
    </message>
    <message>
        <source>Enter the access code of the remote device.</source>
        <translation>请输入远程设备的访问码。</translation>
    </message>
    <message>
        <source>Already connected to %1</source>
        <translation>已连接到 %1</translation>
    </message>
    <message>
        <source>Connecting to %1...</source>
        <translation>正在连接 %1...</translation>
    </message>
    <message>
        <source>Failed to open the remote window</source>
        <translation>无法打开远程窗口</translation>
    </message>
    <message>
        <source>The web client address is not available yet.</source>
        <translation>网页端地址暂不可用。</translation>
    </message>
    <message>
        <source>This link cannot be opened.</source>
        <translation>无法打开此链接。</translation>
    </message>
    <message>
        <source>Initialization failed: </source>
        <translation>初始化失败：</translation>
    </message>
    <message>
        <source>Error: </source>
        <translation>错误：</translation>
    </message>
    <message>
        <source>%1 (%2) wants to control this device. Allow it?</source>
        <translation>%1（%2）请求控制此设备。是否允许？</translation>
    </message>
    <message>
        <source>Someone</source>
        <translation>有人</translation>
    </message>
    <message>
        <source>unknown address</source>
        <translation>未知地址</translation>
    </message>
    <message>
        <source>The remote-desktop engine speaks protocol version %1, this application %2. Please update.</source>
        <translation>远程桌面引擎的协议版本为 %1，本应用为 %2。请更新。</translation>
    </message>
    <message>
        <source>Logged in</source>
        <translation>已登录</translation>
    </message>
    <message>
        <source>Logged out</source>
        <translation>已退出登录</translation>
    </message>
    <message>
        <source>Remote Control</source>
        <translation>远程控制</translation>
    </message>
    <message>
        <source>Device List</source>
        <translation>设备列表</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Not logged in</source>
        <translation>未登录</translation>
    </message>
    <message>
        <source>Click to log in</source>
        <translation>点击登录</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>账号</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Host: %1</source>
        <translation>被控端：%1</translation>
    </message>
    <message>
        <source>Client: %1</source>
        <translation>控制端：%1</translation>
    </message>
    <message>
        <source>Configure MCP clients (Ctrl+M)</source>
        <translation>配置 MCP 客户端（Ctrl+M）</translation>
    </message>
    <message>
        <source>Configure MCP clients</source>
        <translation>配置 MCP 客户端</translation>
    </message>
    <message numerus="yes">
        <source>MCP: HTTP, %n client(s)</source>
        <translation>
            <numerusform>MCP：HTTP，%n 个客户端</numerusform>
        </translation>
    </message>
    <message>
        <source>MCP: HTTP, stopped</source>
        <translation>MCP：HTTP，已停止</translation>
    </message>
    <message>
        <source>MCP: stdio</source>
        <translation>MCP：stdio</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>连接中...</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>Reconnecting</source>
        <translation>重新连接中</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Update required</source>
        <translation>需要更新</translation>
    </message>
    <message>
        <source>This version (%1) is no longer supported. Please install version %2 or later.</source>
        <translation>此版本（%1）已不再受支持。请安装 %2 或更高版本。</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>稍后</translation>
    </message>
    <message>
        <source>Server unavailable</source>
        <translation>服务器不可用</translation>
    </message>
    <message>
        <source>The server settings could not be loaded. Remote connections and your account may not work until the server can be reached.</source>
        <translation>无法加载服务器设置。在能够连接服务器之前，远程连接和账号可能无法使用。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Incoming connection</source>
        <translation>连接请求</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>允许</translation>
    </message>
    <message>
        <source>Refuse</source>
        <translation>拒绝</translation>
    </message>
    <message>
        <source>This page is not available in this build.</source>
        <translation>此版本中没有这个页面。</translation>
    </message>
    <message>
        <source>Account Settings</source>
        <translation>账号设置</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Remark saved</source>
        <translation>备注已保存</translation>
    </message>
    <message>
        <source>The remark could not be saved: %1</source>
        <translation>备注未能保存：%1</translation>
    </message>
    <message>
        <source>Device removed</source>
        <translation>设备已移除</translation>
    </message>
    <message>
        <source>The device could not be removed: %1</source>
        <translation>设备未能移除：%1</translation>
    </message>
    <message>
        <source>Added to favorites</source>
        <translation>已添加到收藏</translation>
    </message>
    <message>
        <source>The device could not be added to favorites: %1</source>
        <translation>设备未能添加到收藏：%1</translation>
    </message>
    <message>
        <source>Removed from favorites</source>
        <translation>已从收藏中移除</translation>
    </message>
    <message>
        <source>The device could not be removed from favorites: %1</source>
        <translation>设备未能从收藏中移除：%1</translation>
    </message>
    <message>
        <source>File transfers with %1 failed: the session ended</source>
        <translation>与 %1 的文件传输失败：会话已结束</translation>
    </message>
</context>
<context>
    <name>McpConfigPopup</name>
    <message>
        <source>%1 configured! Restart to apply.</source>
        <translation>%1 已配置！重启后生效。</translation>
    </message>
    <message>
        <source>Written to %1</source>
        <translation>已写入 %1</translation>
    </message>
    <message>
        <source>Failed to write config. Copy manually.</source>
        <translation>写入配置失败，请手动复制。</translation>
    </message>
    <message>
        <source>Could not write %1</source>
        <translation>无法写入 %1</translation>
    </message>
    <message>
        <source>%1 configuration copied</source>
        <translation>%1 配置已复制</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>已复制</translation>
    </message>
    <message>
        <source>MCP Configuration</source>
        <translation>MCP 配置</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Let AI assistants control remote devices through this application. Choose how the assistant reaches the MCP server, then configure your client.</source>
        <translation>让 AI 助手通过本应用控制远程设备。选择助手连接 MCP 服务器的方式，然后配置你的客户端。</translation>
    </message>
    <message>
        <source>stdio</source>
        <translation>stdio</translation>
    </message>
    <message>
        <source>HTTP</source>
        <translation>HTTP</translation>
    </message>
    <message>
        <source>The application runs the MCP server; clients connect to its address.</source>
        <translation>由本应用运行 MCP 服务器，客户端连接到它的地址。</translation>
    </message>
    <message>
        <source>The AI client starts the MCP server itself from this program:</source>
        <translation>由 AI 客户端自行启动此程序作为 MCP 服务器：</translation>
    </message>
    <message numerus="yes">
        <source>Running · %n client(s) connected</source>
        <translation>
            <numerusform>运行中 · 已连接 %n 个客户端</numerusform>
        </translation>
    </message>
    <message>
        <source>Not running</source>
        <translation>未运行</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>本机</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>网络</translation>
    </message>
    <message>
        <source>Clients</source>
        <translation>客户端</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Auto configure</source>
        <translation>自动配置</translation>
    </message>
    <message>
        <source>Copy the configuration for %1</source>
        <translation>复制 %1 的配置</translation>
    </message>
    <message>
        <source>Configure %1 automatically</source>
        <translation>自动配置 %1</translation>
    </message>
    <message>
        <source>Copy %1</source>
        <translation>复制%1</translation>
    </message>
</context>
<context>
    <name>RemoteControlPage</name>
    <message>
        <source>%1 copied</source>
        <translation>%1 已复制</translation>
    </message>
    <message>
        <source>Access code refreshed</source>
        <translation>访问码已刷新</translation>
    </message>
    <message>
        <source>Error: </source>
        <translation>错误：</translation>
    </message>
    <message>
        <source>Remote Control</source>
        <translation>远程控制</translation>
    </message>
    <message>
        <source>Allow remote control</source>
        <translation>允许远程控制</translation>
    </message>
    <message>
        <source>Give the ID and access code below to the person who connects to this device.</source>
        <translation>把下面的设备 ID 和访问码告诉要连接此设备的人。</translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation>设备 ID</translation>
    </message>
    <message>
        <source>Waiting for the host...</source>
        <translation>等待被控端...</translation>
    </message>
    <message>
        <source>Copy device ID</source>
        <translation>复制设备 ID</translation>
    </message>
    <message>
        <source>Access code</source>
        <translation>访问码</translation>
    </message>
    <message>
        <source>Hide access code</source>
        <translation>隐藏访问码</translation>
    </message>
    <message>
        <source>Show access code</source>
        <translation>显示访问码</translation>
    </message>
    <message>
        <source>Copy access code</source>
        <translation>复制访问码</translation>
    </message>
    <message>
        <source>Refresh access code</source>
        <translation>刷新访问码</translation>
    </message>
    <message>
        <source>Next refresh: %1</source>
        <translation>下次刷新：%1</translation>
    </message>
    <message>
        <source>Copy ID and code</source>
        <translation>复制 ID 和访问码</translation>
    </message>
    <message>
        <source>Device ID and access code copied</source>
        <translation>设备 ID 和访问码已复制</translation>
    </message>
    <message>
        <source>Control a remote device</source>
        <translation>控制远程设备</translation>
    </message>
    <message>
        <source>Enter the ID and access code shown on the other device.</source>
        <translation>输入另一台设备上显示的设备 ID 和访问码。</translation>
    </message>
    <message>
        <source>Remote device ID</source>
        <translation>远程设备 ID</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>A device ID has nine digits.</source>
        <translation>设备 ID 为九位数字。</translation>
    </message>
    <message>
        <source>Log in to keep favorites.</source>
        <translation>登录后才能收藏设备。</translation>
    </message>
    <message>
        <source>Device removed</source>
        <translation>设备已移除</translation>
    </message>
    <message>
        <source>The new access code could not be published, so it does not work yet: %1</source>
        <translation>新的访问码未能发布，暂时无法使用：%1</translation>
    </message>
    <message>
        <source>Access code hidden</source>
        <translation>访问码已隐藏</translation>
    </message>
</context>
<context>
    <name>RemoteDesktopView</name>
    <message>
        <source>Drop files here to upload</source>
        <translation>拖拽文件到此上传</translation>
    </message>
    <message>
        <source>Waiting for video...</source>
        <translation>等待视频...</translation>
    </message>
    <message>
        <source>Remote desktop of %1</source>
        <translation>%1 的远程桌面</translation>
    </message>
</context>
<context>
    <name>RemoteDeviceSelector</name>
    <message>
        <source>Recent devices</source>
        <translation>最近的设备</translation>
    </message>
    <message>
        <source>No recent devices</source>
        <translation>没有最近的设备</translation>
    </message>
    <message>
        <source>Remove from favorites</source>
        <translation>从收藏中移除</translation>
    </message>
    <message>
        <source>Add to favorites</source>
        <translation>添加到收藏</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
</context>
<context>
    <name>RemoteTab</name>
    <message>
        <source>Connecting...</source>
        <translation>连接中...</translation>
    </message>
    <message>
        <source>Video information is unavailable</source>
        <translation>视频信息暂不可用</translation>
    </message>
    <message>
        <source>Resolution: %1 × %2
Frame rate: %3 fps</source>
        <translation>分辨率：%1 × %2
帧率：%3 fps</translation>
    </message>
    <message>
        <source>Close session</source>
        <translation>关闭会话</translation>
    </message>
</context>
<context>
    <name>RemoteTabBar</name>
    <message>
        <source>Auto-hide tab bar</source>
        <translation>自动隐藏标签栏</translation>
    </message>
    <message>
        <source>Keep tab bar visible</source>
        <translation>固定显示标签栏</translation>
    </message>
</context>
<context>
    <name>RemoteWindow</name>
    <message>
        <source>Palvane - Remote Desktop</source>
        <translation>Palvane - 远程桌面</translation>
    </message>
    <message>
        <source>Emergency stop deactivated</source>
        <translation>紧急停止已解除</translation>
    </message>
    <message>
        <source>Emergency stop activated - all AI operations halted</source>
        <translation>紧急停止已启动 - 所有 AI 操作已暂停</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>File deleted</source>
        <translation>文件已删除</translation>
    </message>
    <message>
        <source>Upload complete: %1</source>
        <translation>上传完成：%1</translation>
    </message>
    <message>
        <source>Upload failed: %1</source>
        <translation>上传失败：%1</translation>
    </message>
    <message>
        <source>Download complete: %1</source>
        <translation>下载完成：%1</translation>
    </message>
    <message>
        <source>Download failed: %1</source>
        <translation>下载失败：%1</translation>
    </message>
    <message>
        <source>Emergency stop activated: </source>
        <translation>紧急停止已启动：</translation>
    </message>
    <message>
        <source>Select Files to Upload</source>
        <translation>选择要上传的文件</translation>
    </message>
    <message>
        <source>File Transfers</source>
        <translation>文件传输</translation>
    </message>
    <message>
        <source>No Transfers</source>
        <translation>没有传输</translation>
    </message>
    <message>
        <source>Use the menu to upload or download files</source>
        <translation>通过菜单上传或下载文件</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Delete File</source>
        <translation>删除文件</translation>
    </message>
    <message>
        <source>Clear Completed</source>
        <translation>清除已完成</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>上传</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>所有文件 (*)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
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
        <translation>需要操作确认</translation>
    </message>
    <message>
        <source>Tool:</source>
        <translation>工具：</translation>
    </message>
    <message>
        <source>Device:</source>
        <translation>设备：</translation>
    </message>
    <message>
        <source>Risk:</source>
        <translation>风险：</translation>
    </message>
    <message numerus="yes">
        <source>%n more request(s) waiting</source>
        <translation>
            <numerusform>还有 %n 个请求等待中</numerusform>
        </translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>拒绝</translation>
    </message>
    <message>
        <source>Approve</source>
        <translation>批准</translation>
    </message>
    <message>
        <source>The agent asks to loosen its trust policy, so that more of its calls run without asking you. Below: the policy now in force and the one it asks for.</source>
        <translation>AI代理请求放宽其信任策略，使更多调用无需询问您即可执行。下方为当前生效的策略与其请求的策略。</translation>
    </message>
    <message>
        <source>The agent waits for your answer and cannot give it itself. Only you, here, or another client with full control can approve it. Rejecting, or letting the time run out, stops the call.</source>
        <translation>AI代理正在等待您的答复，且无法自行批准。只有您（在此处）或另一个拥有完全控制权限的客户端可以批准。拒绝或等待超时都会终止此次调用。</translation>
    </message>
    <message>
        <source>Tool: %1, device: %2, risk: %3</source>
        <translation>工具：%1，设备：%2，风险：%3</translation>
    </message>
    <message numerus="yes">
        <source>%n second(s) left</source>
        <translation>
            <numerusform>剩余 %n 秒</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tessaly::ClientManager</name>
    <message>
        <source>Authentication failed</source>
        <translation>认证失败</translation>
    </message>
    <message>
        <source>Channel error</source>
        <translation>通道错误</translation>
    </message>
    <message>
        <source>Connection timeout</source>
        <translation>连接超时</translation>
    </message>
    <message>
        <source>Network error</source>
        <translation>网络错误</translation>
    </message>
    <message>
        <source>Connection failed (error code: %1)</source>
        <translation>连接失败（错误码：%1）</translation>
    </message>
</context>
<context>
    <name>tessaly::CloudRealtimeSync</name>
    <message>
        <source>the service did not answer</source>
        <translation>服务没有应答</translation>
    </message>
    <message>
        <source>the device list is larger than %1</source>
        <translation>设备列表大于 %1</translation>
    </message>
    <message>
        <source>the connection was lost</source>
        <translation>连接已断开</translation>
    </message>
    <message>
        <source>Device sync failed: %1. Retrying.</source>
        <translation>设备同步失败：%1。正在重试。</translation>
    </message>
    <message>
        <source>the service refused it (%1)</source>
        <translation>服务拒绝了同步（%1）</translation>
    </message>
    <message>
        <source>the device list arrived incomplete or out of order</source>
        <translation>设备列表不完整或顺序错乱</translation>
    </message>
    <message>
        <source>the device list is larger than %1 devices</source>
        <translation>设备列表超过 %1 台设备</translation>
    </message>
    <message>
        <source>the device list came in more than %1 pages</source>
        <translation>设备列表分成了超过 %1 页</translation>
    </message>
</context>
<context>
    <name>tessaly::HostManager</name>
    <message>
        <source>Unknown Device</source>
        <translation>未知设备</translation>
    </message>
    <message>
        <source>Remote Device %1</source>
        <translation>远程设备 %1</translation>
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
        <translation>已 %1 分钟无法连接服务器</translation>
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
    <name>tessaly::TransferListModel</name>
    <message>
        <source>The session ended before the transfer finished</source>
        <translation>传输完成前会话已结束</translation>
    </message>
</context>
<context>
    <name>FileDialog</name>
    <message>
        <source>Filter</source>
        <translation>筛选</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>文件名</translation>
    </message>
</context>
</TS>
