{ host.pas: calls tessik32 from Free Pascal or Delphi; both functions are cdecl. }
{ Run: host EXPECTED... (the crop's four numbers, then the 5x3 shrunk pixels) }
program Host;
{$mode delphi}
uses SysUtils;

const Lib = {$ifdef WINDOWS} 'tessik32.dll' {$else} 'tessik32' {$endif};
function cropBitmapData(Pixels: PCardinal; Width, Height: Cardinal;
  out CropLeft, CropTop, CropWidth, CropHeight: Cardinal): LongInt; cdecl; external Lib;
function resizeBitmapData(Pixels: PCardinal; NewWidth, NewHeight, Width, Height: Cardinal): LongInt;
  cdecl; external Lib;

const W = 12; H = 8; NewW = 5; NewH = 3;
var Pixels: array[0..W * H - 1] of Cardinal; X, Y: Cardinal; Left, Top, CropW, CropH: Cardinal;
  Got, Expected: string;
begin
  for Y := 0 to H - 1 do { a gradient framed by two lines of black }
    for X := 0 to W - 1 do
      if (X >= 2) and (X < W - 2) and (Y >= 2) and (Y < H - 2) then
        Pixels[Y * W + X] := $FF000000 or (Y * 30) shl 8 or X * 20
      else Pixels[Y * W + X] := $FF000000;
  if (cropBitmapData(@Pixels[0], W, H, Left, Top, CropW, CropH) <> 1) or
     (resizeBitmapData(@Pixels[0], NewW, NewH, W, H) <> 1) then Halt(2);
  Got := Format('%u %u %u %u', [Left, Top, CropW, CropH]);
  for Y := 0 to NewH - 1 do { the result sits in the top-left corner, still at the old stride }
    for X := 0 to NewW - 1 do Got := Got + ' ' + UIntToStr(Pixels[Y * W + X]);
  Expected := ParamStr(1);
  for X := 2 to ParamCount do Expected := Expected + ' ' + ParamStr(X);
  WriteLn(Format('crop %u %u %u %u; shrunk %u pixels', [Left, Top, CropW, CropH, NewW * NewH]));
  if Got <> Expected then begin
    WriteLn('differs from the C API:'#10'  got      ', Got, #10'  expected ', Expected); Halt(1); end;
  WriteLn('same as the C API');
end.
