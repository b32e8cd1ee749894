<?php

namespace App\Http\Controllers\Api\V1;

// Ghost is no schema of the project: its legacy base stays as written.
use App\Http\Controllers\PlivexBase\GhostControllerBase;

class GhostController extends GhostControllerBase
{
}
