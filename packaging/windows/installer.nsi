; Quorvel's Windows installer: a per-user install that needs no administrator rights. Built by
; CMake (the installer target) with
;   makensis -DVERSION=x.y.z -DPROGRAMS=<folder of the programs> -DICON=<icon> -DOUTFILE=<setup.exe> installer.nsi
; where the folder holds the programs, libwebview.dll and ThirdPartyNotices.txt.
; The uninstaller removes the program and leaves the user's settings and bills
; (%LOCALAPPDATA%\Quorvel) alone.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "x64.nsh"

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef PROGRAMS
  !error "PROGRAMS is not defined"
!endif
!ifndef OUTFILE
  !error "OUTFILE is not defined"
!endif

!define NAME "Quorvel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"
; The WebView2 runtime's client id, under EdgeUpdate's Clients key.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quorvel"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${NAME} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "FileDescription" "${NAME} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${NAME}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; What Quorvel's windows need: tells the user plainly what to install when it is missing. The
; installation goes on either way (the command line and browser mode need neither runtime).
Function CheckRuntimes
  ; The Visual C++ runtime, which the web view library needs.
  SetRegView 64
  ReadRegDWORD $0 HKLM "SOFTWARE\Microsoft\VisualStudio\14.0\VC\Runtimes\x64" "Installed"
  SetRegView default
  ${If} $0 != 1
    MessageBox MB_OK|MB_ICONINFORMATION "Quorvel needs the Microsoft Visual C++ Redistributable (x64).$\r$\n$\r$\nInstall it from https://aka.ms/vs/17/release/vc_redist.x64.exe, then start Quorvel." /SD IDOK
  ${EndIf}

  ; The WebView2 runtime: installed for the machine (under WOW6432Node) or for this user.
  SetRegView 32
  ReadRegStr $1 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  SetRegView default
  ${If} $1 == ""
  ${OrIf} $1 == "0.0.0.0"
    ReadRegStr $1 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $1 == ""
  ${OrIf} $1 == "0.0.0.0"
    MessageBox MB_OK|MB_ICONINFORMATION "Quorvel needs the Microsoft Edge WebView2 Runtime (Windows 11 includes it).$\r$\n$\r$\nInstall it from https://developer.microsoft.com/microsoft-edge/webview2/, then start Quorvel." /SD IDOK
  ${EndIf}
FunctionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "Quorvel needs 64-bit Windows 10 or 11." /SD IDOK
    Abort
  ${EndIf}
  SetShellVarContext current
FunctionEnd

Section "Quorvel" Main
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}\Quorvel.exe"
  File "${PROGRAMS}\QuorvelSecureBrowser.exe"
  File "${PROGRAMS}\libwebview.dll"
  ; The licences of the libraries inside the programs.
  File "${PROGRAMS}\ThirdPartyNotices.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Quorvel.lnk" "$INSTDIR\Quorvel.exe" "" "$INSTDIR\Quorvel.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME} ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quorvel.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call CheckRuntimes
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\Quorvel.exe"
  Delete "$INSTDIR\QuorvelSecureBrowser.exe"
  Delete "$INSTDIR\libwebview.dll"
  Delete "$INSTDIR\ThirdPartyNotices.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Quorvel.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
