# Local preview server of an exported 3D flip-book: serves this folder on the
# loopback address so that the browser accepts the page images as textures.
param(
  [int]$Port = 0,
  [switch]$NoBrowser
)

$ErrorActionPreference = 'Stop'
$root = [System.IO.Path]::GetFullPath((Split-Path -Parent $MyInvocation.MyCommand.Path))
$rootPrefix = $root.TrimEnd([System.IO.Path]::DirectorySeparatorChar) + [System.IO.Path]::DirectorySeparatorChar

if ($Port -le 0) {
  $probe = New-Object System.Net.Sockets.TcpListener([System.Net.IPAddress]::Loopback, 0)
  $probe.Start()
  $Port = ([System.Net.IPEndPoint]$probe.LocalEndpoint).Port
  $probe.Stop()
}

$types = @{
  '.html' = 'text/html; charset=utf-8'; '.css' = 'text/css; charset=utf-8';
  '.js' = 'application/javascript; charset=utf-8'; '.mjs' = 'application/javascript; charset=utf-8';
  '.json' = 'application/json; charset=utf-8'; '.pdf' = 'application/pdf'; '.svg' = 'image/svg+xml';
  '.png' = 'image/png'; '.jpg' = 'image/jpeg'; '.jpeg' = 'image/jpeg'; '.gif' = 'image/gif';
  '.mp4' = 'video/mp4'; '.m4v' = 'video/mp4'; '.webm' = 'video/webm'; '.mov' = 'video/quicktime'; '.ogv' = 'video/ogg';
  '.woff' = 'font/woff'; '.woff2' = 'font/woff2'; '.ttf' = 'font/ttf'; '.mp3' = 'audio/mpeg'
}

function Send-Response($stream, [int]$code, [string]$text, [string]$type, [byte[]]$body) {
  $head = "HTTP/1.1 $code $text`r`nContent-Type: $type`r`nContent-Length: $($body.Length)`r`nCache-Control: no-store`r`nConnection: close`r`n`r`n"
  $headBytes = [System.Text.Encoding]::ASCII.GetBytes($head)
  $stream.Write($headBytes, 0, $headBytes.Length)
  if ($body.Length -gt 0) { $stream.Write($body, 0, $body.Length) }
  $stream.Flush()
}

$listener = New-Object System.Net.Sockets.TcpListener([System.Net.IPAddress]::Parse('127.0.0.1'), $Port)
$listener.Start()
$prefix = "http://127.0.0.1:$Port/"
Write-Host "3D preview server started: $prefix"
Write-Host 'Opening browser. Close this window to stop the local server.'
if (-not $NoBrowser) { Start-Process $prefix }

function Serve-Client($client) {
  $stream = $null
  try {
    $stream = $client.GetStream()
    $stream.ReadTimeout = 5000
    $reader = New-Object System.IO.StreamReader($stream, [System.Text.Encoding]::ASCII, $false, 4096, $true)
    $requestLine = $reader.ReadLine()
    if ([string]::IsNullOrWhiteSpace($requestLine)) { return }
    while ($true) {
      $line = $reader.ReadLine()
      if ($null -eq $line -or $line -eq '') { break }
    }
    $parts = $requestLine.Split(' ')
    $target = if ($parts.Length -ge 2) { $parts[1] } else { '/' }
    $query = $target.IndexOf('?')
    if ($query -ge 0) { $target = $target.Substring(0, $query) }
    $target = [System.Uri]::UnescapeDataString($target.TrimStart('/'))
    if ($target -eq '') { $target = 'index.html' }

    $full = [System.IO.Path]::GetFullPath((Join-Path $root $target))
    $inside = $full.Equals($root, [System.StringComparison]::OrdinalIgnoreCase) -or
      $full.StartsWith($rootPrefix, [System.StringComparison]::OrdinalIgnoreCase)
    if (-not $inside) {
      Send-Response $stream 500 'Internal Server Error' 'text/plain; charset=utf-8' ([System.Text.Encoding]::UTF8.GetBytes('invalid path'))
      return
    }
    if (Test-Path -LiteralPath $full -PathType Container) { $full = Join-Path $full 'index.html' }
    if (-not (Test-Path -LiteralPath $full -PathType Leaf)) {
      Send-Response $stream 404 'Not Found' 'text/plain; charset=utf-8' ([System.Text.Encoding]::UTF8.GetBytes('Not Found'))
      return
    }
    $ext = [System.IO.Path]::GetExtension($full).ToLowerInvariant()
    $type = if ($types.ContainsKey($ext)) { $types[$ext] } else { 'application/octet-stream' }
    Send-Response $stream 200 'OK' $type ([System.IO.File]::ReadAllBytes($full))
  } catch {
    if ($null -ne $stream -and $stream.CanWrite) {
      try {
        Send-Response $stream 500 'Internal Server Error' 'text/plain; charset=utf-8' ([System.Text.Encoding]::UTF8.GetBytes($_.Exception.Message))
      } catch { }
    }
  } finally {
    $client.Close()
  }
}

# Connections wait in a list and are served once their request has arrived, so
# an idle connection that a browser opens ahead of time never holds up the
# others; one that stays silent for 10 s is dropped.
$waiting = New-Object System.Collections.ArrayList
try {
  while ($true) {
    while ($listener.Pending()) {
      [void]$waiting.Add(@{ Client = $listener.AcceptTcpClient(); Since = [DateTime]::UtcNow })
    }
    $served = $false
    foreach ($entry in @($waiting)) {
      $client = $entry.Client
      if ($client.Available -gt 0) {
        [void]$waiting.Remove($entry)
        $served = $true
        Serve-Client $client
      } elseif (([DateTime]::UtcNow - $entry.Since).TotalSeconds -gt 10) {
        [void]$waiting.Remove($entry)
        $client.Close()
      }
    }
    if (-not $served) { Start-Sleep -Milliseconds 5 }
  }
} finally {
  foreach ($entry in @($waiting)) { $entry.Client.Close() }
  $listener.Stop()
}
