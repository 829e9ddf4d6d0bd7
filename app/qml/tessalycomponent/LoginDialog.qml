import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly

// Log in to the cloud account, with a password or (when the server offers it) an SMS code.
// The dialog closes itself on success and shows the server's message on failure.
TYDialog {
    id: root

    property var authManager: null
    // 0 password, 1 SMS code.
    property int mode: 0
    property bool busy: false
    property string errorMessage: ""
    property int smsCooldown: 0
    readonly property bool smsEnabled: authManager ? authManager.smsEnabled : false
    property alias identifierField: identifierField
    property alias passwordField: passwordField
    property alias phoneField: phoneField
    property alias smsCodeField: smsCodeField

    signal forgotPasswordRequested()

    title: qsTr("Log in")
    dialogWidth: 420
    dialogHeight: smsEnabled ? 380 : 340

    onShowingChanged: {
        if (showing) {
            errorMessage = ""
            busy = false
            // Every opening starts with the password form, the form most people use: a dialog
            // that came back in SMS mode took a typed password into the code field.
            mode = 0
            modeSwitch.currentIndex = 0
            focusTimer.restart()
        }
    }

    function focusFirst() {
        if (mode === 0)
            (identifierField.text === "" ? identifierField : passwordField).forceActiveFocus()
        else
            (phoneField.text === "" ? phoneField : smsCodeField).forceActiveFocus()
    }

    function submit() {
        if (busy || !authManager)
            return
        errorMessage = ""
        if (mode === 0) {
            if (identifierField.text.trim() === "" || passwordField.text === "") {
                errorMessage = qsTr("Enter your account and password.")
                return
            }
            busy = true
            authManager.login(identifierField.text.trim(), passwordField.text)
        } else {
            if (phoneField.text.trim() === "" || smsCodeField.text.trim() === "") {
                errorMessage = qsTr("Enter your phone number and the code you received.")
                return
            }
            busy = true
            authManager.loginWithSms(phoneField.text.trim(), smsCodeField.text.trim())
        }
    }

    function sendCode() {
        if (!authManager || smsCooldown > 0)
            return
        if (phoneField.text.trim() === "") {
            errorMessage = qsTr("Enter your phone number.")
            return
        }
        errorMessage = ""
        smsCooldown = 60
        cooldownTimer.start()
        authManager.sendSmsCode(phoneField.text.trim(), "login")
    }

    Timer { id: focusTimer; interval: 0; onTriggered: root.focusFirst() }
    Timer {
        id: cooldownTimer
        interval: 1000
        repeat: true
        onTriggered: {
            root.smsCooldown = Math.max(0, root.smsCooldown - 1)
            if (root.smsCooldown === 0)
                stop()
        }
    }

    Connections {
        target: root.authManager
        function onLoginSuccess() {
            root.busy = false
            passwordField.text = ""
            smsCodeField.text = ""
            root.hide()
        }
        function onLoginFailed(errorCode, errorMsg) {
            root.busy = false
            root.errorMessage = errorMsg !== "" ? errorMsg : errorCode
        }
        function onSmsCodeSent() {
            root.errorMessage = ""
            smsCodeField.forceActiveFocus()
        }
        function onSmsCodeFailed(errorCode, errorMsg) {
            root.smsCooldown = 0
            cooldownTimer.stop()
            root.errorMessage = errorMsg !== "" ? errorMsg : errorCode
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingMedium

        TYToggleButtonGroup {
            id: modeSwitch
            objectName: "loginModeSwitch"
            Layout.fillWidth: true
            visible: root.smsEnabled
            options: [qsTr("Password"), qsTr("SMS code")]
            currentIndex: root.mode
            onValueChanged: {
                root.mode = currentIndex
                root.errorMessage = ""
                focusTimer.restart()
            }
        }

        // Password login
        TYTextField {
            id: identifierField
            objectName: "identifierField"
            Layout.fillWidth: true
            visible: root.mode === 0
            label: qsTr("Account")
            placeholderText: qsTr("User name or phone number")
            onAccepted: passwordField.forceActiveFocus()
        }
        TYTextField {
            id: passwordField
            objectName: "passwordField"
            Layout.fillWidth: true
            visible: root.mode === 0
            label: qsTr("Password")
            placeholderText: qsTr("Password")
            echoMode: TextInput.Password
            onAccepted: root.submit()
        }

        // SMS login
        TYTextField {
            id: phoneField
            objectName: "phoneField"
            Layout.fillWidth: true
            visible: root.mode === 1
            label: qsTr("Phone number")
            placeholderText: qsTr("Phone number")
            inputMethodHints: Qt.ImhDialableCharactersOnly
            onAccepted: smsCodeField.forceActiveFocus()
        }
        RowLayout {
            Layout.fillWidth: true
            visible: root.mode === 1
            spacing: Theme.spacingSmall
            TYTextField {
                id: smsCodeField
                objectName: "smsCodeField"
                Layout.fillWidth: true
                label: qsTr("Verification code")
                placeholderText: qsTr("6-digit code")
                inputMethodHints: Qt.ImhDigitsOnly
                maximumLength: 6
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                onAccepted: root.submit()
            }
            TYButton {
                objectName: "sendCodeButton"
                Layout.alignment: Qt.AlignBottom
                buttonType: TYButton.Type.Secondary
                enabled: root.smsCooldown === 0
                text: root.smsCooldown > 0 ? qsTr("Resend in %1s").arg(root.smsCooldown) : qsTr("Send code")
                onClicked: root.sendCode()
            }
        }

        Text {
            textFormat: Text.PlainText
            objectName: "loginError"
            Layout.fillWidth: true
            visible: root.errorMessage !== ""
            text: root.errorMessage
            color: Theme.error
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            wrapMode: Text.WordWrap
        }

        Text {
            textFormat: Text.PlainText
            objectName: "forgotPassword"
            visible: root.mode === 0
            text: qsTr("Forgot password?")
            color: Theme.primary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            font.underline: forgotMouse.containsMouse || activeFocus
            activeFocusOnTab: true
            Keys.onReturnPressed: root.forgotPasswordRequested()
            Keys.onSpacePressed: root.forgotPasswordRequested()
            MouseArea {
                id: forgotMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.forgotPasswordRequested()
            }
        }

        Item { Layout.fillHeight: true }
    }

    footer: [
        TYButton {
            objectName: "cancelLoginButton"
            text: qsTr("Cancel")
            buttonType: TYButton.Type.Secondary
            onClicked: root.reject()
        },
        TYButton {
            objectName: "loginButton"
            text: qsTr("Log in")
            loading: root.busy
            enabled: !root.busy
            onClicked: root.submit()
        }
    ]
}
